/*
 * Draws a small two-state switch and reports taps on it, but leaves the flip to its owner. A
 * release over the widget emits tapped() without touching on_, which changes only through
 * setChecked. Being inert alters the stored flag and the cursor, not the painting or the signal,
 * so a listener has to ask isInert() itself.
 */
#include "shared/modules/account_setting/account_setting_rows.h"

namespace {

const QColor kBrand(0x16, 0x77, 0xFF);

}  // namespace

// ----- AccountMfaSwitch -----

AccountMfaSwitch::AccountMfaSwitch(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("account.mfa.switch"));
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void AccountMfaSwitch::setChecked(bool on) {
    on_ = on;
    setAccessibleDescription(on ? QStringLiteral("toggled") : QStringLiteral("untoggled"));
    update();
}

void AccountMfaSwitch::setInert(bool inert, bool forbidden) {
    inert_ = inert;
    setCursor(forbidden ? Qt::ForbiddenCursor : (inert ? Qt::ArrowCursor : Qt::PointingHandCursor));
}

void AccountMfaSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, width() - 1, height() - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? kBrand : QColor(0, 0, 0, 66));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At the hinted 31 by 19 the track is 30 by 18, so the knob is 14 across and its left edge is
    // at 2.5 when off and 14.5 when on.
    const double d = track.height() - 4;
    const double x = on_ ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// Accepting the press makes this widget the mouse grabber, so the matching release comes here and
// not to the parent.
void AccountMfaSwitch::mousePressEvent(QMouseEvent* e) { e->accept(); }

void AccountMfaSwitch::mouseReleaseEvent(QMouseEvent* e) {
    // Letting go outside the switch cancels the tap.
    if (rect().contains(e->position().toPoint())) emit tapped();
}
