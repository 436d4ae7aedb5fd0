#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

namespace doro {

class AppVexaButton;

// The sign-out button of the forced MFA screens: a warning dialog first, and a sign-out only
// after its explicit confirm.
class ForcedMfaLogoutButton : public QWidget {
    Q_OBJECT
public:
    explicit ForcedMfaLogoutButton(QWidget* parent = nullptr);
    AppVexaButton* button() const { return button_; }

private:
    QCoro::Task<> showLogoutConfirm();

    AppVexaButton* button_ = nullptr;
    bool confirming_ = false;
};

}  // namespace doro
