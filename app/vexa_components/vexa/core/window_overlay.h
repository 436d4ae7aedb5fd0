#pragma once

class QWidget;

namespace kit {
class OverlayLayer;
}

namespace vexa {

// The overlay layer of `widget`'s window (menus, tips and dialogs are shown there), or none.
kit::OverlayLayer* windowOverlay(const QWidget* widget);

}  // namespace vexa
