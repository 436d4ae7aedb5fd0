#pragma once

#include "shared/modules/login/login_pieces.h"

namespace doro {

// The six-digit code screen of the current tab, with the account the code went to partly hidden:
// the phone number with its dial code, or the e-mail address. `params` brings the cells, the
// countdown and the callbacks; the texts are the entry's own.
class LoginCodeEntry final : public LoginCodeInputScreen {
    Q_OBJECT
public:
    LoginCodeEntry(bool phone, const QString& dialCode, const QString& account, LoginCodeInputScreenParams params,
                   QWidget* parent = nullptr);

private:
    static LoginCodeInputScreenParams withTexts(bool phone, const QString& dialCode, const QString& account,
                                                LoginCodeInputScreenParams params);
};

}  // namespace doro
