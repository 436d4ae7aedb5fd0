/*
 * Decides from a list of named switches which sign-in tabs, sections and other-method icons the
 * screen offers, and words the agreement line. The decisions rest on on(), and nothing here
 * changes state, so the same switches and arguments give the same answer. A caller first settles
 * the tabs, then whether the user-name section is the form, and passes that result to
 * otherMethods(), which leaves out what is already on screen. The agreement_text functions instead
 * read the stored language and the translations.
 */
#include "shared/modules/login/login_screen_rules.h"

#include "shared/common/i18n/locale_source.h"
#include "shared/common/storage/user_login_storage.h"

#include "kit/log.h"
#include "kit/translations.h"

#include <QSet>

#include <cmath>

namespace doro {

// The first entry with the name wins if a key is repeated; an unknown key counts as off.
bool LoginScreenRules::on(const QString& key) const {
    for (const auto& [name, value] : flags_)
        if (name == key) return value;
    return false;
}

QStringList LoginScreenRules::mainTabs(const QStringList& tabsText) const {
    QStringList out;
    for (const QString& key : tabsText) {
        const bool email = key == QLatin1String("email") &&
                           (on(QStringLiteral("emailCode")) || on(QStringLiteral("emailAndPassword")));
        const bool phone = key == QLatin1String("phone") &&
                           (on(QStringLiteral("phoneCode")) || on(QStringLiteral("phoneAndPassword")));
        if (email || phone) out << key;
    }
    return out;
}

bool LoginScreenRules::isLoginMethodSupported(const QString& method) const {
    if (method == QLatin1String("phone"))
        return on(QStringLiteral("phoneCode")) || on(QStringLiteral("phoneAndPassword"));
    if (method == QLatin1String("email"))
        return on(QStringLiteral("emailCode")) || on(QStringLiteral("emailAndPassword"));
    if (method == QLatin1String("username") || method == QLatin1String("account"))
        return on(QStringLiteral("usernameAndPassword"));
    // For these two the method name is also the name of its switch.
    if (method == QLatin1String("apple") || method == QLatin1String("google")) return on(method);
    return false;
}

bool LoginScreenRules::defaultCodeLogin(const QString& key) const {
    if (key == QLatin1String("phone")) return on(QStringLiteral("phoneCode"));
    if (key == QLatin1String("email")) return on(QStringLiteral("emailCode"));
    return false;
}

bool LoginScreenRules::tabHasBothModes(const QString& key) const {
    if (key == QLatin1String("phone")) return on(QStringLiteral("phoneCode")) && on(QStringLiteral("phoneAndPassword"));
    if (key == QLatin1String("email")) return on(QStringLiteral("emailCode")) && on(QStringLiteral("emailAndPassword"));
    return false;
}

// The accountPwd mode shows the section without asking its switch; otherwise it is the fallback
// when no tab is left and the switch is on.
bool LoginScreenRules::showAccountPwdSection(LoginMode mode, const QStringList& tabs) const {
    return mode == LoginMode::accountPwd || (tabs.isEmpty() && on(QStringLiteral("usernameAndPassword")));
}

LoginScreenRules::OtherMethodsLayout LoginScreenRules::otherMethodsLayout(double width) {
    // Any comparison with NaN is false, so without the isnan test an unknown width would fall
    // through to the smallest layout. The limits are exclusive: 360 gives {44, 3} and 240 gives
    // {36, 2}.
    if (std::isnan(width) || width > 360) return {48, 3};
    if (width > 300) return {44, 3};
    if (width > 240) return {40, 2};
    return {36, 2};
}

// Takes the supported methods in a fixed order, removes those the form already covers and splits
// the remainder by width. With every method on, mode main, last "phone" and width 240, only phone
// is excluded: email and apple are shown, google and account go to rest.
std::optional<LoginScreenRules::OtherMethods> LoginScreenRules::otherMethods(LoginMode mode,
                                                                             bool accountPwdSectionShown,
                                                                             const std::optional<QString>& rawLast,
                                                                             double width) const {
    std::optional<QString> last;
    // A stored method whose switch is now off is treated as if there were none.
    if (rawLast && isLoginMethodSupported(*rawLast)) last = rawLast;
    QStringList all;
    for (const QString& m : {QStringLiteral("phone"), QStringLiteral("email"), QStringLiteral("apple"),
                             QStringLiteral("google"), QStringLiteral("account")})
        if (isLoginMethodSupported(m)) all << m;
    QSet<QString> excluded;
    switch (mode) {
        case LoginMode::phoneEmail:
            excluded << QStringLiteral("phone") << QStringLiteral("email");
            break;
        case LoginMode::accountPwd:
            excluded << QStringLiteral("account");
            break;
        case LoginMode::main:
            if (accountPwdSectionShown) excluded << QStringLiteral("account");
            // Without a counted last method, main excludes the same two as phoneEmail. With one,
            // only that method goes, so last "phone" leaves email available.
            if (!last) excluded << QStringLiteral("phone") << QStringLiteral("email");
            // The candidate list knows the user-name method only as "account", so "username" must
            // be mapped to it.
            if (last) excluded << (*last == QLatin1String("username") ? QStringLiteral("account") : *last);
            break;
    }
    QStringList available;
    for (const QString& m : all)
        if (!excluded.contains(m)) available << m;
    kit::logDebug(
        QStringLiteral("DynamicOtherLoginMethods"),
        QStringLiteral("last=%1 counted=%2 mode=%3 all=%4 excluded=%5 available=%6")
            .arg(rawLast.value_or(QStringLiteral("none")), last.value_or(QStringLiteral("none")))
            .arg(int(mode))
            .arg(all.join(QLatin1Char(',')), QStringList(excluded.begin(), excluded.end()).join(QLatin1Char(',')),
                 available.join(QLatin1Char(','))));
    if (available.isEmpty()) return std::nullopt;
    const OtherMethodsLayout layout = otherMethodsLayout(width);
    OtherMethods out;
    out.shown = available.mid(0, layout.iconsShown);
    // mid() past the end gives an empty list, so rest is empty when all icons fit.
    out.rest = available.mid(layout.iconsShown);
    if (last && (*last == QLatin1String("account") || *last == QLatin1String("username"))) {
        out.rest.removeAll(QStringLiteral("account"));
        out.rest.removeAll(QStringLiteral("username"));
    }
    return out;
}

namespace agreement_text {

// The device code matters only when "system" is stored: stored "en" on a "zh" device is English.
// Every code without "zh" counts as English, "fr" too.
bool isEnglishLocale(const QString& stored, const QString& deviceLanguageCode) {
    const QString code = stored == QLatin1String("system") ? deviceLanguageCode : stored;
    return !code.contains(QLatin1String("zh"));
}

bool isEnglishLocale() {
    return isEnglishLocale(AppVersionStorage::getLanguage(),
                           LocaleSource::registered().systemLocale().canonical().languageCode);
}

QString separator(bool english) {
    const QString word = kit::tr(QStringLiteral("and"));
    return english ? QStringLiteral(" ") + word + QStringLiteral(" ") : word;
}

QString privacyLinkText() { return kit::tr(QStringLiteral("privacyPolicy")); }

// Both link texts go in unchanged, because LoginPrivacyLine also hands them over separately as
// policyTexts.
QString line(bool english, const QString& agreementLinkText) {
    return kit::tr(QStringLiteral("readAndAgree")) + (english ? QStringLiteral(" ") : QString()) + agreementLinkText +
           separator(english) + privacyLinkText();
}

}  // namespace agreement_text

}  // namespace doro
