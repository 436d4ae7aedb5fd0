#pragma once

#include <QString>

#include <optional>

// What a bind dialog binds; chooses its title, content, identifiers and confirm rule.
enum class CommonAccountSettingDialogType { bindPhone, bindEmail, bindTotp, moreLoginWay };

// A confirmed unbind; each value's text is its name ("unbindPhone").
enum class CommonAccountSettingDialogAction { unbindPhone, unbindEmail, unbindTotp, unbindApple, unbindGoogle };

QString commonAccountSettingDialogActionText(CommonAccountSettingDialogAction action);
// None for an empty or unknown text.
std::optional<CommonAccountSettingDialogAction> commonAccountSettingDialogActionFrom(const QString& text);

enum class CommonAccountSettingLayoutMode { embeddedPanel };

// The page options; the desktop uses the one embedded-panel form.
struct CommonAccountSettingConfig {
    CommonAccountSettingLayoutMode layoutMode = CommonAccountSettingLayoutMode::embeddedPanel;
    double sectionHorizontalPadding = 0;
    double sectionSpacing = 0;
};
