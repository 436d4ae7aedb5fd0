/*
 * Prepares the texts of the code screen and hands them to the base class with the caller's other
 * parameters.
 */
#include "shared/modules/login/login_code_entry.h"

#include "shared/common/utils/privacy_phone_email.h"

#include "kit/translations.h"

namespace doro {

LoginCodeEntry::LoginCodeEntry(bool phone, const QString& dialCode, const QString& account,
                               LoginCodeInputScreenParams params, QWidget* parent)
    : LoginCodeInputScreen(withTexts(phone, dialCode, account, std::move(params)), parent) {}

// Static because it runs while the base class is still being constructed. Any title, subtitle or
// target in the caller's parameters is overwritten.
LoginCodeInputScreenParams LoginCodeEntry::withTexts(bool phone, const QString& dialCode, const QString& account,
                                                     LoginCodeInputScreenParams p) {
    p.title = kit::tr(QStringLiteral("inputSixCode"));
    p.subtitle = kit::tr(phone ? QStringLiteral("codeBeenSentPhone") : QStringLiteral("codeBeenSent"));
    if (phone) {
        const QString dial = dialCode.trimmed();
        const QString number = account.trimmed();
        // The plus is added here, so `dialCode` comes without one: "86" and "123" form "+86 123"
        // before masking, and a blank dial code leaves "123".
        p.target = PrivacyUtils::hidePhoneNumber(
            dial.isEmpty() ? number : QStringLiteral("+") + dial + QLatin1Char(' ') + number);
    } else {
        p.target = PrivacyUtils::hideEmail(account.trimmed());
    }
    return p;
}

}  // namespace doro
