#pragma once

#include "shared/modules/login/login_pieces.h"

namespace doro {

// What the code entry shows: where the code went and the tab's countdown and cells.
struct LoginCodeEntrySlice {
    bool phone = false;
    QString dialCode;
    QString phoneNumber;
    QString email;
    vexa::TextEditingController* cells = nullptr;
    CountDownTimerManager* countdown = nullptr;
    kit::Rx<bool>* sending = nullptr;
    std::function<void()> onBack;
    std::function<void(const QString&)> onCompleted;
    std::function<void()> onResend;
};

// The six-digit code screen of the current tab, with the account it was sent to partly hidden.
class LoginCodeEntry final : public LoginCodeInputScreen {
    Q_OBJECT
public:
    explicit LoginCodeEntry(LoginCodeEntrySlice slice, QWidget* parent = nullptr);

private:
    static LoginCodeInputScreenParams paramsFor(LoginCodeEntrySlice slice);
};

}  // namespace doro
