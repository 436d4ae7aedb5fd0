/*
 * Turns unbind actions into their text names and back through one table, so an action can travel
 * in a dialog payload as a string.
 */
#include "shared/modules/account_setting/account_setting_types.h"

#include <array>

namespace {
// The order must follow the enum's, because both directions treat the position as the value:
// unbindTotp is 2 in each.
constexpr std::array<const char*, 5> kActionNames{"unbindPhone", "unbindEmail", "unbindTotp", "unbindApple",
                                                  "unbindGoogle"};
}  // namespace

QString commonAccountSettingDialogActionText(CommonAccountSettingDialogAction action) {
    return QString::fromLatin1(kActionNames[static_cast<std::size_t>(action)]);
}

std::optional<CommonAccountSettingDialogAction> commonAccountSettingDialogActionFrom(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // Matching is exact, including letter case.
    for (std::size_t i = 0; i < kActionNames.size(); ++i)
        if (text == QLatin1String(kActionNames[i])) return static_cast<CommonAccountSettingDialogAction>(i);
    return std::nullopt;
}
