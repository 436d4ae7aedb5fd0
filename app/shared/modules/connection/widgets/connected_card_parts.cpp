/*
 * Paints the card's pieces with QPainter, working out the geometry from the current widget size on
 * each paint. The header alone keeps a picture between paints: a change of shape or size empties
 * it, and the next repaint that may copy from it draws it afresh through the same routine that
 * paints directly. The clickable area holds a callback and runs it on release; the expand strip
 * builds on it and adds only its arrow state and drawing.
 */
#include "shared/modules/connection/widgets/connected_card_parts.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace connected_card_parts {

CardIcon::CardIcon(CardIconKind kind, QColor colour, int size, QWidget* parent)
    : QWidget(parent), kind_(kind), colour_(colour) {
    // The fixed square lets paintEvent take the width as its only scale.
    setFixedSize(size, size);
}

void CardIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = width();
    // The stroke grows with the icon but never drops below 1.2: a 24 px icon gets 2, and a 12 px
    // one would get 1 and is raised to 1.2.
    p.setPen(QPen(colour_, std::max(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Set 4% below the middle to leave room for the stopwatch's button. At 20 px the centre is at
    // y 10.8 and the dial's top at 3.6, clear of the button line at 1.2.
    const QPointF c(s / 2, s / 2 + s * 0.04);
    switch (kind_) {
        case CardIconKind::stopwatch:
            p.drawEllipse(c, s * 0.36, s * 0.36);
            p.drawLine(c, QPointF(c.x(), c.y() - s * 0.22));
            p.drawLine(QPointF(s * 0.4, s * 0.06), QPointF(s * 0.6, s * 0.06));
            break;
        case CardIconKind::download:
        case CardIconKind::upload: {
            p.drawEllipse(QPointF(s / 2, s / 2), s * 0.42, s * 0.42);
            const bool down = kind_ == CardIconKind::download;
            // The shaft runs from y0 to its tip at y1. At 20 px, download goes from 5.6 down to 14
            // and upload from 14.4 up to 6.
            const double y0 = down ? s * 0.28 : s * 0.72;
            const double y1 = down ? s * 0.70 : s * 0.30;
            p.drawLine(QPointF(s / 2, y0), QPointF(s / 2, y1));
            // The sign turns the barbs back towards the shaft's start: at 20 px they end at y 11
            // for download and at 9 for upload.
            const double d = down ? -s * 0.15 : s * 0.15;
            p.drawLine(QPointF(s / 2, y1), QPointF(s / 2 - s * 0.15, y1 + d));
            p.drawLine(QPointF(s / 2, y1), QPointF(s / 2 + s * 0.15, y1 + d));
            break;
        }
        case CardIconKind::subscription:
            p.drawRoundedRect(QRectF(s * 0.12, s * 0.22, s * 0.76, s * 0.56), 2, 2);
            p.drawLine(QPointF(s * 0.12, s * 0.4), QPointF(s * 0.88, s * 0.4));
            break;
        case CardIconKind::info:
            p.drawEllipse(QPointF(s / 2, s / 2), s * 0.42, s * 0.42);
            p.drawLine(QPointF(s / 2, s * 0.45), QPointF(s / 2, s * 0.72));
            // The round cap makes this single point a dot as wide as the stroke.
            p.drawPoint(QPointF(s / 2, s * 0.3));
            break;
    }
}

namespace {

constexpr double kHeaderRadius = 12;

}  // namespace

void CardHeader::setSquareBottom(bool on) {
    if (on == squareBottom_) return;
    squareBottom_ = on;
    // A null pixmap marks the picture as stale. The corner shape is drawn into it, so it can't be
    // reused after the switch.
    background_ = QPixmap();
    update();
}

void CardHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    background_ = QPixmap();
}

void CardHeader::paintBackground(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath path;
    path.addRoundedRect(r, kHeaderRadius, kHeaderRadius);
    // Covers the two lower arcs with a full-width band. On a header 100 high it spans y 88 to 100.
    if (squareBottom_) path.addRect(QRectF(r.left(), r.bottom() - kHeaderRadius, r.width(), kHeaderRadius));
    // The band overlaps the rounded rectangle, and the default odd-even rule would leave that
    // overlap as a hole.
    path.setFillRule(Qt::WindingFill);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x4D, 0x9B, 0xFF));
    g.setColorAt(1, QColor(0x7C, 0x86, 0xFE));
    p.fillPath(path, g);
    // Both circles reach past the header, the first by 40 px on the right, so without the clip
    // they would paint over the rounded corners.
    p.setClipPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawEllipse(QPointF(r.right() - 30, r.top() + 20), 70, 70);
    p.setBrush(QColor(255, 255, 255, 16));
    p.drawEllipse(QPointF(r.right() - 90, r.bottom() + 10), 60, 60);
}

// Inside these bands every pixel is wholly covered by the opaque gradient, so it does not depend
// on what lies under the header; only the corners' and the border's pixels do.
bool CardHeader::inOpaqueInterior(const QRect& r) const {
    // Gives 13. For a 300 by 100 header, the first band holds x 1 to 298 and y 13 to 86, the
    // second x 13 to 286 and y 1 to 98. A rectangle that touches a corner square fits in neither.
    const int inset = static_cast<int>(kHeaderRadius) + 1;
    const QRect across = rect().adjusted(1, inset, -1, -inset);
    const QRect down = rect().adjusted(inset, 1, -inset, -1);
    return across.contains(r) || down.contains(r);
}

void CardHeader::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const qreal dpr = p.device()->devicePixelRatioF();
    // At a fractional ratio the header may sit between device pixels, where a copy would not be
    // the same pixels as a paint.
    if (!inOpaqueInterior(event->rect()) || dpr != std::round(dpr)) {
        paintBackground(p);
        return;
    }
    // The ratio is compared as well because it can change with no resize, for example when the
    // window moves to another screen.
    if (background_.isNull() || !qFuzzyCompare(background_.devicePixelRatio(), dpr)) {
        // Sized in device pixels: 300 by 100 at ratio 2 becomes 600 by 200. The ratio has to be
        // set before the painter opens, so that paintBackground can go on working in logical
        // coordinates.
        background_ = QPixmap((QSizeF(size()) * dpr).toSize());
        background_.setDevicePixelRatio(dpr);
        // A new pixmap's content is undefined, and the gradient leaves the area outside the
        // rounded corners untouched.
        background_.fill(Qt::transparent);
        // Scoped to this block so that painting on the pixmap has ended before it is drawn below.
        QPainter cache(&background_);
        paintBackground(cache);
    }
    p.drawPixmap(QPoint(0, 0), background_);
}

Clickable::Clickable(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
}

void Clickable::mouseReleaseEvent(QMouseEvent* e) {
    // Qt sends the release to the widget where the press began, even if the pointer has left it,
    // so the rectangle test lets a user cancel by dragging off. An empty callback is skipped.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}

void ExpandStrip::setUp(bool up) {
    if (up == up_) return;
    up_ = up;
    update();
}

void ExpandStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 220), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double cx = width() / 2.0;
    const double cy = height() / 2.0;
    // Two chevrons 5 px apart. In a strip 25 high, pointing down, the first runs from y 7.5 to its
    // tip at 11.5 and the second from 12.5 to 16.5; pointing up, the tips lie above the bases at
    // 5.5 and 10.5.
    for (int i = 0; i < 2; ++i) {
        const double y = cy - 4 + i * 5;
        const double tip = up_ ? y - 3 : y + 3;
        const double base = up_ ? y + 1 : y - 1;
        p.drawLine(QPointF(cx - 5, base), QPointF(cx, tip));
        p.drawLine(QPointF(cx, tip), QPointF(cx + 5, base));
    }
}

}  // namespace connected_card_parts
