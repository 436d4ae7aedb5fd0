#pragma once

#include "shared/common/widgets/dialog_parts.h"
#include "shared/modules/mfa_forced/forced_mfa_mode.h"

#include "kit/overlay.h"

#include <QAbstractButton>
#include <QColor>

#include <qcoro/qcorotask.h>

#include <functional>

class LogoutService;

namespace doro {

// A 32-high rounded button of the gate prompt with 15 px of inner space and a 14 px label.
class MfaPromptButton : public QAbstractButton {
    Q_OBJECT
public:
    MfaPromptButton(const QString& text, const QColor& textColor, const QColor& fill, const QColor& border,
                    std::function<void()> onTap, const QString& id, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor textColor_, fill_, border_;
};

// The forced-MFA prompt: sign out, or continue to bind or verify. Neither a barrier tap nor back
// navigation closes it; "Logout" starts a sign-out through `logout` and leaves the dialog to it
// (without a logout service it only logs).
class MfaGatePromptDialog : public DialogFrame, public kit::DialogPopGuard {
    Q_OBJECT
public:
    MfaGatePromptDialog(ForcedMfaMode mode, std::function<void()> onContinue, LogoutService* logout,
                        QWidget* parent = nullptr);
    bool canPop() const override { return false; }
    void onPopped(const QVariant&) override {}
    ForcedMfaMode mode() const { return mode_; }

    // Opens the prompt over `context`; completes when it is closed.
    static QCoro::Task<> show(QWidget* context, ForcedMfaMode mode, std::function<void()> onContinue,
                              LogoutService* logout);

private:
    ForcedMfaMode mode_;
};

}  // namespace doro
