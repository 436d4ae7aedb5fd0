#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class LogoutService;

namespace doro {

class AppVexaButton;

// The sign-out button of the forced MFA screens: a warning dialog first, and a sign-out only
// after its explicit confirm, through `logout` (without one it only logs).
class ForcedMfaLogoutButton : public QWidget {
    Q_OBJECT
public:
    explicit ForcedMfaLogoutButton(LogoutService* logout, QWidget* parent = nullptr);
    AppVexaButton* button() const { return button_; }

private:
    QCoro::Task<> showLogoutConfirm();

    LogoutService* logout_;
    AppVexaButton* button_ = nullptr;
    bool confirming_ = false;
};

}  // namespace doro
