/*
 * Checks an error store that keeps a text per form field, picks its language and signals changes
 * to listeners. A text comes from a language map given by the caller, from a server message, or
 * from a code looked up in a table, and getError then hands out the text chosen for the field. The
 * language is taken from the current locale, or from the stored choice through a registered
 * service. A locale change does not reach stored errors until updateAllErrorsByLocale runs, so the
 * tests switch the locale first and refresh afterwards.
 */
#include "shared/services/error_manager/error_manager.h"

#include "kit/deps.h"
#include "kit/translations.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/services/app_version/app_version_service.h"
#include "temp_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

const ErrorMessages kCodeMessages{{"zh", "验证码错误"}, {"en", "Wrong verification code"}};

// A code table given as a function.
class TableOf : public ErrorCodeLocalizer {
public:
    explicit TableOf(std::function<QString(const QString&, const QString&)> table) : table_(std::move(table)) {}
    QString localize(const QString& code, const QString& language) const override { return table_(code, language); }

private:
    std::function<QString(const QString&, const QString&)> table_;
};

// Sets the locale on a process-wide singleton, so it stays in force until the next call or until
// TearDown clears it.
void useLocale(const char* name) { kit::Translations::instance().setLocale(QLocale(QString::fromLatin1(name))); }

}  // namespace

class ErrorManagerTest : public ::testing::Test {
protected:
    // Locale and registered services live in singletons that outlast the fixture. Without this
    // reset a test would start with the language left by the one before it, and the checks made
    // without a locale would fail.
    void TearDown() override {
        kit::Translations::instance().clearLocale();
        kit::Deps::instance().reset();
    }
    TempStore storage;
    ErrorManager errors;
};

TEST_F(ErrorManagerTest, ErrorsFollowTheLanguage) {
    useLocale("en_US");
    errors.setError(QStringLiteral("code"), kCodeMessages);
    EXPECT_EQ(errors.getError(QStringLiteral("code"))(), QStringLiteral("Wrong verification code"));
    useLocale("zh_CN");
    // The locale is Chinese by now, but the text was chosen when setError ran, so it is still
    // English until the refresh below.
    EXPECT_EQ(errors.getError(QStringLiteral("code"))(), QStringLiteral("Wrong verification code"));
    errors.updateAllErrorsByLocale();
    EXPECT_EQ(errors.getError(QStringLiteral("code"))(), QStringLiteral("验证码错误"));

    // Without an "en" entry the Chinese text is shown in English too.
    useLocale("en_GB");
    errors.setError(QStringLiteral("password"), {{"zh", "密码太弱"}});
    EXPECT_EQ(errors.getError(QStringLiteral("password"))(), QStringLiteral("密码太弱"));
}

TEST_F(ErrorManagerTest, WithoutALocaleTheLanguageFlagDecides) {
    EXPECT_EQ(ErrorManager::currentLanguage(), QStringLiteral("zh"));  // flag is true before any decision
    doro::AppVersionStorage::setLanguage(QStringLiteral("en"));
    // The language is stored before the service is built. Once the locale is dropped again, "en"
    // can come only from that stored choice, as the same call gave "zh" above.
    kit::Deps::instance().put(std::make_shared<AppVersionService>(kit::Translations::instance()));
    kit::Translations::instance().clearLocale();  // the service set one; drop it again
    EXPECT_EQ(ErrorManager::currentLanguage(), QStringLiteral("en"));
}

TEST_F(ErrorManagerTest, ServerErrorsGoUnderTheFieldTheirWordingNames) {
    useLocale("en_US");
    struct Case {
        const char* message;
        const char* field;
    };
    // Matching ignores letter case and knows Chinese wording. A message naming both the phone
    // number and the code goes under "account", and so does one that names no field.
    const Case cases[] = {
        {"Invalid verification CODE", "code"},
        {"验证码已过期", "code"},
        {"The phone number and verification code do not match", "account"},
        {"Password is too WEAK", "password"},
        {"Something else went wrong", "account"},
    };
    for (const Case& c : cases) {
        // A new manager for each row keeps a text from an earlier row from filling a field here.
        ErrorManager fresh;
        // The code is the same in each row, so the wording alone decides the field.
        fresh.setErrorByCode(QStringLiteral("auth.verify.failed"), QString::fromUtf8(c.message));
        for (const char* field : {"account", "code", "password"}) {
            const QString shown = fresh.getError(QString::fromLatin1(field))();
            // A field must be empty exactly when it is not the expected one. For "Password is too
            // WEAK", "password" compares equal and must hold text, while "account" and "code" must
            // stay empty.
            EXPECT_EQ(shown.isEmpty(), qstrcmp(field, c.field) != 0) << c.message << " / " << field;
        }
        EXPECT_EQ(fresh.getError(QString::fromLatin1(c.field))(), QString::fromUtf8(c.message));
    }
}

TEST_F(ErrorManagerTest, CodeWithoutMessageUsesTheErrorTable) {
    useLocale("en_US");
    // Declared before the manager that gets its address, so the table outlives it. The "?" for
    // other codes would reveal a lookup with the wrong code.
    const TableOf table([](const QString& code, const QString& language) {
        if (code == QLatin1String("auth.code.invalid"))
            return language == QLatin1String("en") ? QStringLiteral("Invalid code") : QStringLiteral("验证码无效");
        return QStringLiteral("?");
    });
    ErrorManager coded(&table);
    // Three spaces count as no message, so the text comes from the table. The field follows from
    // that text: "Invalid code" lands under "code", while the same code without a table lands
    // under "account" below.
    coded.setErrorByCode(QStringLiteral("auth.code.invalid"), QStringLiteral("   "));
    EXPECT_EQ(coded.getError(QStringLiteral("code"))(), QStringLiteral("Invalid code"));
    useLocale("zh_CN");
    coded.updateAllErrorsByLocale();
    EXPECT_EQ(coded.getError(QStringLiteral("code"))(), QStringLiteral("验证码无效"));
    // Without a table every code reads as the generic failure text.
    errors.setErrorByCode(QStringLiteral("auth.code.invalid"), QString());
    // The locale is still zh_CN here, hence the Chinese text. The next check names "en" itself and
    // does not depend on the locale.
    EXPECT_EQ(errors.getError(QStringLiteral("account"))(), QStringLiteral("操作失败，请稍后重试"));
    EXPECT_EQ(ErrorManager::localizeCode(nullptr, QStringLiteral("auth.code.invalid"), QStringLiteral("en")),
              QStringLiteral("Operation failed, please try again"));

    // The table would answer "?" for an empty code, so an empty result shows that it was not
    // asked.
    EXPECT_TRUE(getErrorMessageByCode(&table, QString(), QStringLiteral("x")).isEmpty());
    // An empty code does nothing.
    ErrorManager untouched;
    untouched.setErrorByCode(QString(), QStringLiteral("password wrong"));
    EXPECT_TRUE(untouched.getError(QStringLiteral("password"))().isEmpty());
}

TEST_F(ErrorManagerTest, FindErrorMessageByCodeLanguage) {
    // Echoes the language it is asked for, so the returned text reveals which language was chosen.
    const TableOf table([](const QString&, const QString& language) { return language; });
    EXPECT_EQ(findErrorMessageByCode(&table, QString()), QString());
    // Stored "system": the current locale, "zh" without one.
    EXPECT_EQ(findErrorMessageByCode(&table, QStringLiteral("x")), QStringLiteral("zh"));
    // Only the language part counts: en_AU asks the table for "en".
    useLocale("en_AU");
    EXPECT_EQ(findErrorMessageByCode(&table, QStringLiteral("x")), QStringLiteral("en"));
    // A stored choice: the language flag.
    doro::AppVersionStorage::setLanguage(QStringLiteral("zh"));
    kit::Deps::instance().put(std::make_shared<AppVersionService>(kit::Translations::instance()));
    // Set after the service is built, because the service sets a locale of its own. The locale now
    // says English and the stored choice Chinese, so "zh" shows that the stored choice wins.
    useLocale("en_US");
    EXPECT_EQ(findErrorMessageByCode(&table, QStringLiteral("x")), QStringLiteral("zh"));
}

TEST_F(ErrorManagerTest, ClearingForgetsTheMessages) {
    useLocale("en_US");
    int changes = 0;
    // The subscription is held in a variable for the whole test. Subscribing does not call the
    // listener, otherwise the count below would be 2.
    kit::Subscription s = errors.getError(QStringLiteral("code")).listen([&](const QString&) { ++changes; });
    errors.setError(QStringLiteral("code"), kCodeMessages);
    errors.setError(QStringLiteral("code"), kCodeMessages);  // same text: no change signalled
    EXPECT_EQ(changes, 1);
    errors.setError(QStringLiteral("account"), {{"zh", "账号错误"}, {"en", "Bad account"}});
    // Clearing a field that never had an error is allowed and has no effect.
    errors.clearError(QStringLiteral("unknown"));
    errors.clearError(QStringLiteral("account"));
    EXPECT_TRUE(errors.getError(QStringLiteral("account"))().isEmpty());
    errors.clearAll();
    // The refresh would bring the texts back if clearAll had emptied the fields but kept the
    // language maps behind them.
    errors.updateAllErrorsByLocale();
    EXPECT_TRUE(errors.getError(QStringLiteral("code"))().isEmpty());
    EXPECT_TRUE(errors.getError(QStringLiteral("account"))().isEmpty());
}
