/*
 * Shows an image from two pieces of state: a scale relative to the fitted size and an offset from
 * the centre. The wheel, drag and double click handlers change these through setScale, panBy and
 * reset, and painting derives the target rectangle from them. Zooming, panning and resizing end in
 * clampOffset, which keeps the offset within limits that depend on both the scale and the widget's
 * size.
 */
#include "shared/modules/feedback/zoom_pan_image.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace doro {

ZoomPanImage::ZoomPanImage(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    setCursor(Qt::OpenHandCursor);
}

QRectF ZoomPanImage::fittedRect() const {
    // An empty rectangle stands for nothing to show, and also avoids scaling into an area without
    // size.
    if (image_.isNull() || width() <= 0 || height() <= 0) return {};
    const QSizeF s = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

// In a 400x300 area an 800x400 image is fitted to 400x200. At scale 2 and no offset it is drawn as
// 800x400 from (-200, -50).
QRectF ZoomPanImage::shownRect() const {
    const QRectF fitted = fittedRect();
    if (fitted.isEmpty()) return {};
    const QPointF centre = QRectF(rect()).center();
    const QSizeF s = fitted.size() * scale_;
    return QRectF(centre - QPointF(s.width() / 2, s.height() / 2) + offset_, s);
}

void ZoomPanImage::setScale(double scale, const QPointF& anchor) {
    const double next = std::clamp(scale, kMinScale, kMaxScale);
    // Compared after clamping, so zooming further at a limit changes nothing and leaves the offset
    // alone.
    if (next == scale_) return;
    // The point under `anchor` stays where it is.
    const QPointF centre = QRectF(rect()).center();
    const QPointF fromCentre = anchor - centre - offset_;
    // With the anchor 100 pixels right of the centre, no offset and a scale going from 1 to 2, the
    // offset becomes 100 - 200 = -100. The point then lies at -100 + 200 = 100, as before.
    // clampOffset may still move it near an edge.
    offset_ += fromCentre - fromCentre * (next / scale_);
    scale_ = next;
    clampOffset();
    update();
}

void ZoomPanImage::panBy(const QPointF& delta) {
    offset_ += delta;
    clampOffset();
    update();
}

void ZoomPanImage::reset() {
    scale_ = 1.0;
    offset_ = {};
    update();
}

void ZoomPanImage::clampOffset() {
    // An image larger than the area may move until its edge meets the area's edge; a smaller one
    // stays centred on that axis.
    const QSizeF s = fittedRect().size() * scale_;
    // An image 800 wide in an area 400 wide may move 200 pixels either way; a narrower one gets a
    // limit of 0.
    const double maxX = std::max(0.0, (s.width() - width()) / 2);
    const double maxY = std::max(0.0, (s.height() - height()) / 2);
    offset_.setX(std::clamp(offset_.x(), -maxX, maxX));
    offset_.setY(std::clamp(offset_.y(), -maxY, maxY));
}

void ZoomPanImage::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    p.drawImage(shownRect(), image_);
}

void ZoomPanImage::wheelEvent(QWheelEvent* event) {
    // An ordinary wheel notch reports 120, so one notch zooms by 1.2 and two by 1.44. Finer
    // devices give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    setScale(scale_ * std::pow(1.2, steps), event->position());
    event->accept();
}

void ZoomPanImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void ZoomPanImage::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_) return;
    panBy(event->position() - *dragFrom_);
    // Moving the start along makes each delta cover only the latest movement, which panBy adds to
    // the offset.
    dragFrom_ = event->position();
}

void ZoomPanImage::mouseReleaseEvent(QMouseEvent*) {
    dragFrom_.reset();
    setCursor(Qt::OpenHandCursor);
}

void ZoomPanImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // Any scale other than the fitted one returns to it, including one below 1.
    if (scale_ != 1.0) reset();
    else setScale(2.0, event->position());
}

// A new widget size changes the pan limits, so an offset that was valid may now be too large; the
// scale is kept.
void ZoomPanImage::resizeEvent(QResizeEvent*) { clampOffset(); }

}  // namespace doro
