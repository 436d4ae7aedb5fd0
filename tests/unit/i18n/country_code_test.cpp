/*
 * Checks the table of seven supported regions and what is built on it: filtering by a configured
 * list, sorting by English name or by pinyin, and choosing a default phone code. The sorter and
 * the phone code helper take their settings from a locale source, which a fake supplies here, so
 * no test depends on the machine's own language. Results are compared as lists of names, which
 * checks content and order together. The two users of the locale source differ: the order of the
 * list follows the system locale, the phone code follows the app's locale first.
 */
#include "shared/common/i18n/country_code_manager.h"
#include "shared/common/i18n/country_code_sorter.h"
#include "shared/common/i18n/locale_source.h"
#include "shared/common/i18n/phone_code_helper.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Its fields are returned as they are, so a test sets only what it cares about. Left alone, it
// stands for the "system" setting on an en_US machine with neither an app nor a context locale.
class FakeLocaleSource final : public LocaleSource {
public:
    QString setting = QStringLiteral("system");
    std::optional<LocaleId> app;
    std::optional<LocaleId> context;
    LocaleId system{QStringLiteral("en"), QStringLiteral("US")};

    QString languageSetting() const override { return setting; }
    std::optional<LocaleId> appLocale() const override { return app; }
    std::optional<LocaleId> contextLocale() const override { return context; }
    LocaleId systemLocale() const override { return system; }
};

// Reduces entities to region names in list order, so that a failed comparison prints something
// readable.
QStringList regions(const QList<CountryCodeEntity>& list) {
    QStringList names;
    for (const CountryCodeEntity& e : list) names << e.isoCode.name();
    return names;
}

QStringList cnNames(const QList<CountryCodeEntity>& list) {
    QStringList names;
    for (const CountryCodeEntity& e : list) names << e.cnName;
    return names;
}

QStringList enNames(const QList<CountryCodeEntity>& list) {
    QStringList names;
    for (const CountryCodeEntity& e : list) names << e.enName;
    return names;
}

}  // namespace

TEST(CountryCodeManager, FilterByConfig) {
    // The type is matched without regard to case, and codes with or without a plus. Results keep
    // the table's order, not the configuration's: 852 before 86 still gives CN, HK. Code 1 covers
    // both US and CA. An empty include list leaves nothing, while an unknown or empty type leaves
    // the table whole.
    const struct {
        const char* type;
        QStringList codes;
        QStringList expected;
    } cases[] = {
        {"INCLUDE", {"+86", "852"}, {"CN", "HK"}},
        {"include", {"852", "86"}, {"CN", "HK"}},
        {"Include", {"+1"}, {"US", "CA"}},
        {"exclude", {"1"}, {"CN", "HK", "MO", "TW", "JP"}},
        {"include", {}, {}},
        {"include", {"44"}, {}},
        {"exclude", {}, {"US", "CA", "CN", "HK", "MO", "TW", "JP"}},
        {"all", {"86"}, {"US", "CA", "CN", "HK", "MO", "TW", "JP"}},
        {"only", {"86"}, {"US", "CA", "CN", "HK", "MO", "TW", "JP"}},
        {"", {"86"}, {"US", "CA", "CN", "HK", "MO", "TW", "JP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.codes.join(',').toStdString());
        GlobalConfig_CountryCodeList list;
        list.type = QString::fromLatin1(c.type);
        list.codes = c.codes;
        EXPECT_EQ(regions(CountryCodeManager::filterByConfig(list)), c.expected);
    }
}

TEST(CountryCodeManager, AllSupportedCarryCodesAndNames) {
    const auto all = CountryCodeManager::getAllSupported();
    // The indexes below rely on the table's order: US, CA, CN, HK, MO, TW, JP. Adding or moving a
    // region means changing them.
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all[0].phoneCode, QStringLiteral("+1"));
    EXPECT_EQ(all[1].phoneCode, QStringLiteral("+1"));
    EXPECT_EQ(all[5].phoneCode, QStringLiteral("+886"));
    EXPECT_EQ(all[5].cnName, QStringLiteral("台湾"));
    EXPECT_EQ(all[4].enName, QStringLiteral("Macao"));

    EXPECT_EQ(CountryCodeManager::normalizePhoneCode(QStringLiteral("+86")), QStringLiteral("86"));
    EXPECT_EQ(CountryCodeManager::normalizePhoneCode(QStringLiteral("86")), QStringLiteral("86"));
    // Only one leading plus is taken off, so "++1" keeps its second.
    EXPECT_EQ(CountryCodeManager::normalizePhoneCode(QStringLiteral("++1")), QStringLiteral("+1"));
}

TEST(CountryCodeSorter, BothOrdersOfTheFullTable) {
    const auto all = CountryCodeManager::getAllSupported();
    EXPECT_EQ(enNames(CountryCodeSorter::sortByEnglishName(all)),
              QStringList({"Canada", "China", "Hong Kong", "Japan", "Macao", "Taiwan", "United States"}));
    // The order follows the readings aomen, jianada, meiguo, riben, taiwan, xianggang, zhongguo,
    // not the code points of the characters.
    EXPECT_EQ(cnNames(CountryCodeSorter::sortByPinyin(all)),
              QStringList({"澳门", "加拿大", "美国", "日本", "台湾", "香港", "中国"}));
    EXPECT_TRUE(CountryCodeSorter::sortByPinyin({}).isEmpty());
    EXPECT_TRUE(CountryCodeSorter::sortByEnglishName({}).isEmpty());
}

TEST(CountryCodeSorter, PinyinIsTonelessJoinedWithV) {
    EXPECT_EQ(CountryCodeSorter::toPinyin(QStringLiteral("香港")), QStringLiteral("xianggang"));
    EXPECT_EQ(CountryCodeSorter::toPinyin(QStringLiteral("绿色")), QStringLiteral("lvse"));
    EXPECT_EQ(CountryCodeSorter::toPinyin(QStringLiteral("女")), QStringLiteral("nv"));
    // Latin text, plain or accented, and a mix keep their letters, lower case, without spaces.
    EXPECT_EQ(CountryCodeSorter::toPinyin(QStringLiteral("New York 2")), QStringLiteral("newyork2"));
    // The letter ü becomes v in Latin text as well, just as in 绿 and 女, so Zürich turns into
    // zvrich.
    EXPECT_EQ(CountryCodeSorter::toPinyin(QStringLiteral("Zürich Ost")), QStringLiteral("zvrichost"));
    EXPECT_EQ(CountryCodeSorter::toPinyin(QStringLiteral("Tokyo 东京")), QStringLiteral("tokyodongjing"));
}

TEST(CountryCodeSorter, OrderFollowsSettingAndSystemLocale) {
    const struct {
        const char* setting;
        const char* system;
        std::optional<LocaleId> app;
        bool chinese;
    } cases[] = {
        {"zh", "en_US", std::nullopt, true},
        {"en", "zh_CN", std::nullopt, false},
        {"system", "zh_CN", std::nullopt, true},
        {"system", "zh", std::nullopt, true},
        {"system", "en_GB", std::nullopt, false},
        // The sorter looks at the operating system's locale, not the app's.
        {"system", "en_US", LocaleId{"zh", "CN"}, false},
        {"other", "zh_CN", std::nullopt, false},
    };
    const auto all = CountryCodeManager::getAllSupported();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.system);
        FakeLocaleSource source;
        source.setting = QString::fromLatin1(c.setting);
        source.system = LocaleId::fromName(QString::fromLatin1(c.system));
        source.app = c.app;
        // The first entry is enough to tell the orders apart: 澳门 (MO) leads by pinyin and Canada
        // (CA) by English name.
        const QString first = CountryCodeSorter::sortByLanguage(all, source).first().isoCode.name();
        EXPECT_EQ(first, c.chinese ? QStringLiteral("MO") : QStringLiteral("CA"));
    }
}

TEST(PhoneCodeHelper, DefaultCodeAndEntityFromLocale) {
    // A region in the table decides by itself, so en_TW gives +886 even under the "zh" setting.
    // Otherwise the language decides: Chinese falls back to CN, anything else to US. The setting
    // outranks the locale there, so "zh" with fr_FR gives +86 and "en" with zh gives +1, while
    // "system" takes the locale's own language.
    const struct {
        const char* setting;
        const char* locale;
        const char* code;
        const char* region;
    } cases[] = {
        {"en", "en_TW", "+886", "TW"},    {"zh", "en_TW", "+886", "TW"},
        {"system", "ja_JP", "+81", "JP"}, {"system", "fr_FR", "+1", "US"},
        {"zh", "fr_FR", "+86", "CN"},     {"system", "zh_FR", "+86", "CN"},
        {"system", "zh", "+86", "CN"},    {"en", "zh", "+1", "US"},
        {"system", "en_tw", "+1", "US"},   // region codes match case-sensitively
        {"system", "en_XX", "+1", "US"},   // names no region
        {"system", "zh_BU", "+86", "CN"},  // deprecated code, outside the table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.locale);
        FakeLocaleSource source;
        source.setting = QString::fromLatin1(c.setting);
        source.system = LocaleId::fromName(QString::fromLatin1(c.locale));
        EXPECT_EQ(PhoneCodeHelper::getCurrentPhoneCode(source), QString::fromLatin1(c.code));
        // The code and the entity come from separate calls, and both must name the same region for
        // one source.
        const CountryCodeEntity entity = PhoneCodeHelper::getDefaultCountryCodeEntity(source);
        EXPECT_EQ(entity.isoCode.name(), QString::fromLatin1(c.region));
        EXPECT_EQ(entity.phoneCode, QString::fromLatin1(c.code));
    }

    FakeLocaleSource taiwan;
    taiwan.system = LocaleId::fromName(QStringLiteral("en_TW"));
    const CountryCodeEntity tw = PhoneCodeHelper::getDefaultCountryCodeEntity(taiwan);
    EXPECT_EQ(tw.cnName, QStringLiteral("台湾"));
    EXPECT_EQ(tw.enName, QStringLiteral("Taiwan"));
}

TEST(PhoneCodeHelper, EffectiveLocalePrefersAppThenContext) {
    // The three locales point to different regions, so each answer shows which was used: JP while
    // only the context is set above the system, then HK once the app has one.
    FakeLocaleSource source;
    source.system = LocaleId::fromName(QStringLiteral("en_US"));
    source.context = LocaleId::fromName(QStringLiteral("ja_JP"));
    EXPECT_EQ(PhoneCodeHelper::getCurrentPhoneCode(source), QStringLiteral("+81"));
    source.app = LocaleId::fromName(QStringLiteral("zh_HK"));
    EXPECT_EQ(PhoneCodeHelper::getCurrentPhoneCode(source), QStringLiteral("+852"));
    // The setting is still "system" and the system locale en_US, so the Chinese mode can only come
    // from the app's zh_HK.
    EXPECT_TRUE(PhoneCodeHelper::isChineseMode(source));
}
