/*
 * Picks the phone or pad layout from a width and, separately, turns a left press and release on a
 * widget into a tap callback.
 */
#include "shared/base/responsive_utils.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace doro {

// The gap between the thresholds stops flicker while a window is resized: at 500 a phone layout
// stays phone and a pad layout stays pad, while without a previous type the result is pad.
ResponsiveDeviceType ResponsiveUtils::layoutTypeFromSize(const QSize& size,
                                                         std::optional<ResponsiveDeviceType> previous) {
    const int w = size.width();
    if (!previous) return w >= 500 ? ResponsiveDeviceType::padSize : ResponsiveDeviceType::phoneSize;
    if (*previous == ResponsiveDeviceType::phoneSize)
        return w >= 520 ? ResponsiveDeviceType::padSize : ResponsiveDeviceType::phoneSize;
    return w > 480 ? ResponsiveDeviceType::padSize : ResponsiveDeviceType::phoneSize;
}

ResponsiveDeviceType ResponsiveUtils::layoutTypeFromContext(const QWidget* context) {
    const QWidget* w = context ? context->window() : nullptr;
    // Without a context the size is QSize(), whose width is -1, so the result is phoneSize. No
    // previous type is passed, so only the 500 threshold applies here.
    return layoutTypeFromSize(w ? w->size() : QSize());
}

bool ResponsiveUtils::isPad(const QWidget* context) {
    return layoutTypeFromContext(context) == ResponsiveDeviceType::padSize;
}

CustomGestureDetector::CustomGestureDetector(QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    setCursor(Qt::PointingHandCursor);
}

void CustomGestureDetector::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void CustomGestureDetector::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The callback runs last, so an event loop it opens finds no press pending.
    if (tap && onTap_) onTap_();
}

}  // namespace doro
