#include "doro/common/utils/tray/color_scheme.h"

namespace doro {

// The palette follows the system's light or dark mode on Windows.
std::optional<bool> platformPrefersDark() { return std::nullopt; }

}  // namespace doro
