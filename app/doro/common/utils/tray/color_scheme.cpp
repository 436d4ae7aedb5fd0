/*
 * Takes the platform's stated preference first, and otherwise calls a window colour of lightness 0
 * to 127 dark.
 */
#include "doro/common/utils/tray/color_scheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace doro {

bool DesktopColorScheme::isDark() const {
    if (const std::optional<bool> preferred = platformPrefersDark()) return *preferred;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace doro
