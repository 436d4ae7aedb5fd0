#pragma once

#include "kit/accessible_face.h"
#include "kit/subscription.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QVariantAnimation;
class VpnConnectionController;

// The large connect/disconnect button. It follows the connection's display state by itself
// (connected face, not-connected face, a spinner while the connection is set up or torn down),
// spins at once on a tap, ignores taps for 3 s after each tap and shows a disabled look while it
// has no tap action. The widget is the 160 x 160 picture; taps count inside its 120 x 120 area.
class AnimatedVPNButton : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTapLockMs = 3'000;
    static constexpr int kFadeMs = 200;
    static constexpr int kSpinMs = 1'000;
    static constexpr QRect kTapArea{20, 12, 120, 120};

    // Its result is not used.
    using PressAction = std::function<QCoro::Task<bool>()>;

    explicit AnimatedVPNButton(VpnConnectionController& vpn, QWidget* parent = nullptr);
    ~AnimatedVPNButton() override;

    // None: the button is disabled and a tap runs the disabled action.
    void setOnPressed(PressAction action);
    void setOnDisabledPressed(std::function<void()> action);
    bool hasOnPressed() const { return bool(onPressed_); }

    // The panel's reset when the state enters or leaves the connected-like states.
    void refresh(bool connected);
    bool isSettling() const;

    bool connectedLook() const { return connectedLook_; }
    bool spinning() const { return spinning_; }
    bool tapLocked() const { return tapLocked_; }
    bool pendingTapSpin() const { return pendingTapSpin_; }
    int spinGeneration() const { return spinGeneration_; }
    bool disabledLook() const;
    bool isSpinAnimating() const;
    bool isFading() const;
    // The face's text as shown (empty while spinning).
    QString faceText() const;

    // A tap as the pointer gives it.
    void tap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> handleTap();
    void syncFromDisplayState();
    void setSpinning(bool on);
    void startSpin();
    void stopSpin();
    void setConnectedLook(bool on);
    void updatePointer();
    void paintPicture(QPainter& p, bool connected, double opacity) const;
    void paintSpinner(QPainter& p) const;
    void paintFace(QPainter& p) const;

    VpnConnectionController& vpn_;
    PressAction onPressed_;
    std::function<void()> onDisabledPressed_;
    bool connectedLook_ = false;
    bool spinning_ = false;
    int spinGeneration_ = 0;
    bool tapLocked_ = false;
    bool pendingTapSpin_ = false;
    bool pressed_ = false;
    QVariantAnimation* spin_ = nullptr;
    // The picture's and the front element's fades.
    QVariantAnimation* pictureFade_ = nullptr;
    QVariantAnimation* frontFade_ = nullptr;
    kit::Subscription displayState_;
    kit::AccessibleFaceHandle face_;
};
