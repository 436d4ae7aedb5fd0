#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace doro {

// What the sign-in form shows: the e-mail/phone tabs, the user-name section, or the tabs without
// the last-login section (after "another account" from a password section).
enum class LoginMode { main, accountPwd, phoneEmail };

// The decisions of the sign-in screen that depend only on the method switches.
class LoginScreenRules {
public:
    using Flags = QList<QPair<QString, bool>>;
    explicit LoginScreenRules(Flags flags) : flags_(std::move(flags)) {}

    bool on(const QString& key) const;
    // The supported keys of `tabsText` ("email", "phone"), in its order.
    QStringList mainTabs(const QStringList& tabsText) const;
    // Whether a stored last sign-in method is one the switches still allow.
    bool isLoginMethodSupported(const QString& method) const;
    // Code sign-in by default for a tab: its code switch.
    bool defaultCodeLogin(const QString& key) const;
    // Both code and password are on for the tab (the code/password switch is offered).
    bool tabHasBothModes(const QString& key) const;
    // The user-name section is the form.
    bool showAccountPwdSection(LoginMode mode, const QStringList& mainTabs) const;

    struct OtherMethodsLayout {
        int iconSize;
        int iconsShown;
    };
    static OtherMethodsLayout otherMethodsLayout(double width);

    struct OtherMethods {
        QStringList shown;
        QStringList rest;
    };
    // The other-method icons row for the mode, the stored last method and the width; none when no
    // method is left.
    std::optional<OtherMethods> otherMethods(LoginMode mode, bool accountPwdSectionShown,
                                             const std::optional<QString>& lastMethod, double width) const;

private:
    Flags flags_;
};

// The agreement line's parts.
namespace agreement_text {
// The language the line is written in is English: the stored language, or the device locale's
// for "system", does not contain "zh".
bool isEnglishLocale();
bool isEnglishLocale(const QString& storedLanguage, const QString& deviceLanguageCode);
// " and " in English, "和" in Chinese.
QString separator(bool english);
// "I have read and agree to User Agreement and  Privacy Policy" as the row shows it.
QString line(bool english, const QString& agreementLinkText);
// The link text of the privacy policy (with its own leading space in English).
QString privacyLinkText();
}  // namespace agreement_text

}  // namespace doro
