#pragma once

#include "doro/common/utils/tray/tray_ports.h"

#include <optional>

namespace doro {

// The desktop's "color-scheme" setting when the platform reports one (1: prefer dark, 2: prefer
// light); none when it cannot be asked or has no preference.
std::optional<bool> platformPrefersDark();

// The platform's preference, else the lightness of the application palette's window colour.
class DesktopColorScheme final : public ColorScheme {
public:
    bool isDark() const override;
};

}  // namespace doro
