#include "shared/modules/login/login_code_entry.h"

#include "shared/common/utils/privacy_phone_email.h"

#include "kit/translations.h"

namespace doro {

LoginCodeEntry::LoginCodeEntry(LoginCodeEntrySlice slice, QWidget* parent)
    : LoginCodeInputScreen(paramsFor(std::move(slice)), parent) {}

LoginCodeInputScreenParams LoginCodeEntry::paramsFor(LoginCodeEntrySlice s) {
    LoginCodeInputScreenParams p;
    p.title = kit::tr(QStringLiteral("inputSixCode"));
    p.subtitle = kit::tr(s.phone ? QStringLiteral("codeBeenSentPhone") : QStringLiteral("codeBeenSent"));
    if (s.phone) {
        const QString dial = s.dialCode.trimmed();
        const QString number = s.phoneNumber.trimmed();
        p.target = PrivacyUtils::hidePhoneNumber(
            dial.isEmpty() ? number : QStringLiteral("+") + dial + QLatin1Char(' ') + number);
    } else {
        p.target = PrivacyUtils::hideEmail(s.email.trimmed());
    }
    p.cells = s.cells;
    p.countdown = s.countdown;
    p.sending = s.sending;
    p.onBack = std::move(s.onBack);
    p.onCompleted = std::move(s.onCompleted);
    p.onResend = std::move(s.onResend);
    return p;
}

}  // namespace doro
