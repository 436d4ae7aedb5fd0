/*
 * Draws a round connect button and runs a press as a coroutine. The display state leads: each
 * change goes through syncFromDisplayState, which sets the connected look and the spinner, and
 * these start fades that repaint the widget. A tap starts the spinner ahead of the state and marks
 * it with pendingTapSpin_; the next state change takes it over, or handleTap settles it when the
 * action ends. spinning_ chooses between spinner and face, while spin_ only turns the spinner, so
 * both are switched together.
 */
#include "shared/modules/connection/widgets/animated_vpn_button.h"

#include "shared/modules/connection/vpn_connection_controller.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <exception>

namespace {

const QString kAnimatedVpnButtonTag = QStringLiteral("vpn.action");
const QColor kLightBlue(0x57, 0xAE, 0xFE);
const QColor kViolet(0x8D, 0x96, 0xFE);
const QColor kDisabledIcon(0xA8, 0xC0, 0xD7);
const QColor kDisabledText(0xA6, 0xAC, 0xB5);

// reconnecting is not busy, so the button then shows its face and takes taps.
bool isBusy(VpnDisplayState s) { return s == VpnDisplayState::connecting || s == VpnDisplayState::disconnecting; }

QString describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QVariantAnimation* makeFade(QObject* parent, int ms) {
    auto* a = new QVariantAnimation(parent);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(ms);
    return a;
}

}  // namespace

AnimatedVPNButton::AnimatedVPNButton(VpnConnectionController& vpn, QWidget* parent) : QWidget(parent), vpn_(vpn) {
    setObjectName(QStringLiteral("connection.button"));
    setFixedSize(160, 160);
    setAttribute(Qt::WA_TranslucentBackground);
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    spin_->setEndValue(1.0);
    spin_->setDuration(kSpinMs);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    pictureFade_ = makeFade(this, kFadeMs);
    connect(pictureFade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    frontFade_ = makeFade(this, kFadeMs);
    connect(frontFade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Set directly, not through setConnectedLook, so the first sync finds the look unchanged and
    // no picture fade runs when the button appears. The animations have to exist by then, as the
    // sync may start them.
    connectedLook_ = isConnectedLike(vpn_.vpnDisplayState().value());
    syncFromDisplayState();
    displayState_ = vpn_.vpnDisplayState().listen([this](const VpnDisplayState&) { syncFromDisplayState(); });
    updatePointer();
    kit::onLanguageChanged(this, [this] { update(); });
    // A screen reader reads what the face says (what the spinner stands for) and presses it as a tap.
    face_ =
        kit::setAccessibleFace(this, {QAccessible::Button,
                                      [this] {
                                          if (!spinning_) return faceText();
                                          return kit::tr(connectedLook_ ? QStringLiteral("trayDisconnectingFromNetwork")
                                                                        : QStringLiteral("trayConnectingToNetwork"));
                                      },
                                      [this] { tap(); }});
}

AnimatedVPNButton::~AnimatedVPNButton() = default;

void AnimatedVPNButton::setOnPressed(PressAction action) {
    onPressed_ = std::move(action);
    updatePointer();
    update();
}

void AnimatedVPNButton::setOnDisabledPressed(std::function<void()> action) { onDisabledPressed_ = std::move(action); }

bool AnimatedVPNButton::disabledLook() const { return !connectedLook_ && (!onPressed_ || tapLocked_); }

bool AnimatedVPNButton::isSpinAnimating() const { return spin_->state() == QAbstractAnimation::Running; }

bool AnimatedVPNButton::isFading() const {
    return pictureFade_->state() == QAbstractAnimation::Running || frontFade_->state() == QAbstractAnimation::Running;
}

bool AnimatedVPNButton::isSettling() const { return spinning_ || isSpinAnimating(); }

QString AnimatedVPNButton::faceText() const {
    if (spinning_) return {};
    return connectedLook_ ? kit::tr(QStringLiteral("disconnect")) : kit::tr(QStringLiteral("clickToConnect"));
}

// The look flips before the fade starts, since paintEvent takes !connectedLook_ for the picture
// fading out. stop() and then start() run the fade from 0 even if one is under way.
void AnimatedVPNButton::setConnectedLook(bool on) {
    if (on == connectedLook_) return;
    connectedLook_ = on;
    pictureFade_->stop();
    pictureFade_->start();
    updatePointer();
    update();
}

void AnimatedVPNButton::setSpinning(bool on) {
    if (on == spinning_) return;
    ++spinGeneration_;
    spinning_ = on;
    frontFade_->stop();
    frontFade_->start();
    updatePointer();
    update();
}

void AnimatedVPNButton::startSpin() {
    if (!isSpinAnimating()) spin_->start();
}

void AnimatedVPNButton::stopSpin() {
    if (isSpinAnimating()) spin_->stop();
}

void AnimatedVPNButton::refresh(bool connected) {
    setConnectedLook(connected);
    setSpinning(false);
    pendingTapSpin_ = false;
    stopSpin();
}

void AnimatedVPNButton::syncFromDisplayState() {
    const VpnDisplayState state = vpn_.vpnDisplayState().value();
    kit::logDebug(kAnimatedVpnButtonTag, QStringLiteral("VPN display state changed ") + toText(state));
    setConnectedLook(isConnectedLike(state));
    if (isBusy(state)) {
        startSpin();
        // The state now owns the spinner, so a tap action that ends later leaves it turning.
        pendingTapSpin_ = false;
        setSpinning(true);
    } else {
        setSpinning(false);
        stopSpin();
        pendingTapSpin_ = false;
    }
}

// The disabled action runs only with no press action set. A press during the spinner or the lock
// is dropped without either.
void AnimatedVPNButton::tap() {
    if (spinning_ || tapLocked_) return;
    if (onPressed_) {
        kit::spawn(handleTap(), QStringLiteral("AnimatedVPNButton.tap"));
    } else if (onDisabledPressed_) {
        onDisabledPressed_();
    }
}

QCoro::Task<> AnimatedVPNButton::handleTap() {
    QPointer<AnimatedVPNButton> self(this);
    tapLocked_ = true;
    updatePointer();
    update();
    // The lock runs on its own timer and can end before or after the action. With this as context
    // the callback is dropped if the button is destroyed.
    kit::Timer::singleShot(kTapLockMs, this, [this] {
        tapLocked_ = false;
        updatePointer();
        update();
    });
    if (!spinning_) {
        pendingTapSpin_ = true;
        setSpinning(true);
        startSpin();
    }
    std::exception_ptr failure;
    try {
        // The copy keeps the callable alive for the whole await: setOnPressed may replace
        // onPressed_ meanwhile, and a coroutine lambda reads its captures from the callable
        // object.
        const PressAction action = onPressed_;
        auto task = action();
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        kit::logWarning(kAnimatedVpnButtonTag, QStringLiteral("VPN button onPressed error: ") + describe(failure));
    // The await may outlive the button. The log line above uses no member, so it can come before
    // this test.
    if (!self) co_return;
    // Still set means no state change took the spinner over during the action. If the action fails
    // while the display says disconnected, that state is not busy and the face returns; with a
    // busy state and no connected look the spinner goes on.
    if (pendingTapSpin_) {
        const VpnDisplayState state = vpn_.vpnDisplayState().value();
        if (state == VpnDisplayState::reconnecting || connectedLook_ || !isBusy(state)) {
            setSpinning(false);
            stopSpin();
        }
    }
    pendingTapSpin_ = false;
}

void AnimatedVPNButton::updatePointer() {
    const bool arrow = spinning_ || (!connectedLook_ && (!onPressed_ || tapLocked_));
    setCursor(arrow ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void AnimatedVPNButton::mousePressEvent(QMouseEvent* event) {
    // Press and release must both come from the left button inside kTapArea; dragging out before
    // letting go cancels the tap.
    pressed_ = event->button() == Qt::LeftButton && kTapArea.contains(event->position().toPoint());
    event->accept();
}

void AnimatedVPNButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = kTapArea.contains(event->position().toPoint());
    if (pressed_ && inside && event->button() == Qt::LeftButton) tap();
    pressed_ = false;
    event->accept();
}

void AnimatedVPNButton::paintPicture(QPainter& p, bool connected, double opacity) const {
    if (opacity <= 0) return;
    p.save();
    p.setOpacity(opacity);
    const QPointF c(80, 72);
    // The soft halo around the disc.
    QRadialGradient halo(c, 78);
    const QColor glow = connected ? kViolet : kLightBlue;
    QColor inner = glow;
    inner.setAlpha(connected ? 90 : 45);
    QColor outer = glow;
    outer.setAlpha(0);
    // 0.70 of the radius 78 is 54.6, hidden under the disc of radius 60, so no gap shows between
    // disc and glow. At the disc's edge (60/78 = 0.77) the connected alpha of 90 has fallen to
    // about 69, and it reaches 0 at 78.
    halo.setColorAt(0.70, inner);
    halo.setColorAt(1.0, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, 78, 78);
    if (connected) {
        QLinearGradient fill(QPointF(20, 12), QPointF(140, 132));
        fill.setColorAt(0, kLightBlue);
        fill.setColorAt(1, kViolet);
        p.setBrush(fill);
        p.drawEllipse(c, 60, 60);
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(c, 48, 48);
    } else {
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(0xD6, 0xE8, 0xFF), 2));
        p.drawEllipse(c, 60, 60);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF1, 0xF6, 0xFB));
        p.drawEllipse(c, 48, 48);
    }
    p.restore();
}

void AnimatedVPNButton::paintSpinner(QPainter& p) const {
    const double turn = spin_->currentValue().toDouble();
    p.save();
    p.translate(80, 72);
    p.rotate(turn * 360.0);
    const QColor colour = connectedLook_ ? QColor(Qt::white) : kLightBlue;
    QPen pen(colour, 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF box(-22, -22, 44, 44);
    // Two arcs with an arrow head each, the arrows chasing each other.
    for (int i = 0; i < 2; ++i) {
        p.save();
        p.rotate(i * 180.0);
        // Qt counts arc angles in sixteenths of a degree: this arc runs from 20 to 150 degrees and
        // its twin, turned by 180, from 200 to 330, which leaves two gaps of 50.
        p.drawArc(box, 20 * 16, 130 * 16);
        QPainterPath head;
        head.moveTo(-22 * 0.64 - 5, -22 * 0.77 + 1);
        head.lineTo(-22 * 0.64 + 1, -22 * 0.77 - 1);
        head.lineTo(-22 * 0.64 + 1, -22 * 0.77 + 6);
        p.drawPath(head);
        p.restore();
    }
    p.restore();
}

void AnimatedVPNButton::paintFace(QPainter& p) const {
    const bool disabled = disabledLook();
    const QString label = faceText();
    QFont f = font();
    f.setPixelSize(connectedLook_ ? 14 : 12);
    const QFontMetricsF fm(f);
    const double total = 38 + 4 + fm.height();
    // Icon (38), gap (4) and text are centred as one block on the disc's centre at y 72. With a
    // text height of 16 the total is 58, so top is 43 and the text starts at 85.
    const double top = 72 - total / 2;
    // The power icon.
    QBrush iconBrush;
    if (connectedLook_) {
        iconBrush = QBrush(Qt::white);
    } else if (disabled) {
        iconBrush = QBrush(kDisabledIcon);
    } else {
        QLinearGradient g(QPointF(61, top), QPointF(99, top + 38));
        g.setColorAt(0, kLightBlue);
        g.setColorAt(1, kViolet);
        iconBrush = QBrush(g);
    }
    p.save();
    QPen pen(iconBrush, 3.2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF ring(80 - 13, top + 8, 26, 26);
    // Starting at 125 degrees, the arc spans 290 and ends at 55, which leaves a gap of 70 degrees
    // around the top for the icon's upright stroke.
    p.drawArc(ring, 125 * 16, 290 * 16);
    p.drawLine(QPointF(80, top + 4), QPointF(80, top + 19));
    p.restore();
    // The text.
    p.save();
    p.setFont(f);
    const QRectF textBox(0, top + 42, width(), fm.height());
    if (connectedLook_) {
        p.setPen(Qt::white);
        p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop, label);
    } else if (disabled) {
        p.setPen(kDisabledText);
        p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop, label);
    } else {
        const double w = fm.horizontalAdvance(label);
        const double x = (width() - w) / 2;
        QLinearGradient g(QPointF(x, 0), QPointF(x + w, 0));
        g.setColorAt(0, kLightBlue);
        g.setColorAt(1, kViolet);
        QPainterPath path;
        // addText wants the baseline, hence the ascent, where drawText above takes the top of a
        // box. As a filled path the text shows the gradient across its own width.
        path.addText(QPointF(x, top + 42 + fm.ascent()), f, label);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(path);
    }
    p.restore();
}

void AnimatedVPNButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool fading = pictureFade_->state() == QAbstractAnimation::Running;
    // At t = 0.25 the old picture is drawn with opacity 0.75 and the new one over it with 0.25.
    // Once the fade has stopped, only the new one is drawn, at full opacity.
    const double t = fading ? pictureFade_->currentValue().toDouble() : 1.0;
    if (fading) paintPicture(p, !connectedLook_, 1.0 - t);
    paintPicture(p, connectedLook_, t);
    const double front =
        frontFade_->state() == QAbstractAnimation::Running ? frontFade_->currentValue().toDouble() : 1.0;
    // Spinner and face are not cross-faded: the outgoing one vanishes at once and the new one
    // fades in.
    p.setOpacity(front);
    if (spinning_) paintSpinner(p);
    else paintFace(p);
}
