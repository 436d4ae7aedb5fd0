/*
 * Keeps one reactive error text per form field together with its wording in both languages, and
 * picks the text to show from the app's current language. A server error code becomes a pair of
 * messages, the wording chooses the field, and setError stores the pair before publishing one of
 * its texts. After a language change updateAllErrorsByLocale has to be called; it publishes again
 * from the stored pairs. The free functions at the end turn codes into texts without touching any
 * field.
 */
#include "shared/services/error_manager/error_manager.h"

#include "kit/translations.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/services/app_version/app_version_service.h"

#include <QStringList>

#include <utility>

namespace {

// Any language not starting with "en" reads as Chinese: "en_US" takes "en", "fr" takes "zh". A
// missing English text falls back to the Chinese one, and with neither the result is empty, which
// shows as no error.
QString pick(const ErrorMessages& messages, const QString& language) {
    const QString key = language.startsWith(QLatin1String("en")) ? QStringLiteral("en") : QStringLiteral("zh");
    if (messages.contains(key)) return messages.value(key);
    return messages.value(QStringLiteral("zh"));
}

bool isChineseFlag() {
    const AppVersionService* service = AppVersionService::instance();
    return service ? service->isChinese() : true;
}

// Keeps the part before the first underscore, so "en_US" gives "en"; empty until a locale is set,
// which leaves the fallback to the caller.
std::optional<QString> localeLanguage() {
    const std::optional<QLocale> locale = kit::Translations::instance().locale();
    if (!locale) return std::nullopt;
    return kit::Translations::localeName(*locale).section(QLatin1Char('_'), 0, 0);
}

}  // namespace

QString ErrorManager::localizeCode(const ErrorCodeLocalizer* codes, const QString& code, const QString& language) {
    if (codes) return codes->localize(code, language);
    // Without the manager's table every code reads as the generic failure text.
    return language.startsWith(QLatin1String("en")) ? QStringLiteral("Operation failed, please try again")
                                                    : QStringLiteral("操作失败，请稍后重试");
}

QString ErrorManager::currentLanguage() {
    if (const std::optional<QString> language = localeLanguage()) return *language;
    return isChineseFlag() ? QStringLiteral("zh") : QStringLiteral("en");
}

// Fields are tried in list order and the first keyword found wins, so the order matters: "Email
// verification code expired" goes to "account" through "email", although "code" would match too.
QString ErrorManager::fieldForText(const QString& text) {
    static const QList<std::pair<QString, QStringList>> keywords{
        {QStringLiteral("account"),
         {QStringLiteral("phone"), QStringLiteral("email"), QStringLiteral("手机"), QStringLiteral("邮箱"),
          QStringLiteral("账号"), QStringLiteral("account"), QStringLiteral("username")}},
        {QStringLiteral("code"), {QStringLiteral("code"), QStringLiteral("验证码"), QStringLiteral("verification")}},
        {QStringLiteral("password"),
         {QStringLiteral("password"), QStringLiteral("密码"), QStringLiteral("strength"), QStringLiteral("weak")}},
    };
    const QString lower = text.toLower();
    if (!lower.isEmpty()) {
        for (const auto& [field, words] : keywords) {
            for (const QString& word : words) {
                if (lower.contains(word.toLower())) return field;
            }
        }
    }
    return QStringLiteral("account");
}

// Entries are never removed, as clearing only empties the text, so a returned reference stays
// valid as long as this manager.
kit::Rx<QString>& ErrorManager::getError(const QString& field) {
    auto it = errors_.find(field);
    if (it == errors_.end()) it = errors_.emplace(field, std::make_unique<kit::Rx<QString>>()).first;
    return *it->second;
}

void ErrorManager::setError(const QString& field, const ErrorMessages& messages) {
    // Stored first, because updateErrorByLocale reads the pair back to choose the text.
    messages_[field] = messages;
    getError(field);
    updateErrorByLocale(field);
}

void ErrorManager::clearError(const QString& field) {
    const auto it = errors_.find(field);
    if (it == errors_.end()) return;
    it->second->set(QString());
    // Without this a later language switch would bring the cleared error back.
    messages_.erase(field);
}

void ErrorManager::clearAll() {
    for (auto& [field, text] : errors_) text->set(QString());
    messages_.clear();
}

void ErrorManager::updateAllErrorsByLocale() {
    // getError inside the call finds each key present and inserts nothing, so the map does not
    // change under the loop.
    for (const auto& [field, text] : errors_) updateErrorByLocale(field);
}

void ErrorManager::updateErrorByLocale(const QString& field) {
    const auto it = messages_.find(field);
    if (it == messages_.end()) return;
    getError(field).set(pick(it->second, currentLanguage()));
}

void ErrorManager::setErrorByCode(const QString& code, const QString& message) {
    if (code.isEmpty()) return;
    const ErrorMessages messages = getErrorMessageByCode(codes_, code, message);
    // The wording in the current language picks the field, but both languages are stored. The
    // generic failure text holds no keyword and lands on "account".
    setErrorAuto(pick(messages, currentLanguage()), messages);
}

void ErrorManager::setErrorAuto(const QString& text, const ErrorMessages& messages) {
    setError(fieldForText(text), messages);
}

ErrorMessages getErrorMessageByCode(const ErrorCodeLocalizer* codes, const QString& code, const QString& message) {
    if (code.isEmpty()) return {};
    // A message sent by the server wins over the code's own text and stands for both languages, so
    // a language switch leaves it unchanged.
    if (!message.trimmed().isEmpty()) return {{QStringLiteral("zh"), message}, {QStringLiteral("en"), message}};
    return {{QStringLiteral("zh"), ErrorManager::localizeCode(codes, code, QStringLiteral("zh"))},
            {QStringLiteral("en"), ErrorManager::localizeCode(codes, code, QStringLiteral("en"))}};
}

QString findErrorMessageByCode(const ErrorCodeLocalizer* codes, const QString& code) {
    if (code.isEmpty()) return {};
    QString language;
    // The stored setting decides here, unlike in currentLanguage: "system" follows the locale,
    // with Chinese when none is set, and any other setting follows the language flag.
    if (doro::AppVersionStorage::getLanguage() == QLatin1String("system")) {
        language = localeLanguage().value_or(QStringLiteral("zh"));
    } else {
        language = isChineseFlag() ? QStringLiteral("zh") : QStringLiteral("en");
    }
    return ErrorManager::localizeCode(
        codes, code, language.startsWith(QLatin1String("en")) ? QStringLiteral("en") : QStringLiteral("zh"));
}
