/*
 * Searches all descendants of the widget's top-level window, at any depth, for an overlay layer.
 */
#include "vexa_components/vexa/core/window_overlay.h"

#include "kit/overlay.h"

#include <QWidget>

namespace vexa {

kit::OverlayLayer* windowOverlay(const QWidget* widget) {
    if (!widget) return nullptr;
    return widget->window()->findChild<kit::OverlayLayer*>();
}

}  // namespace vexa
