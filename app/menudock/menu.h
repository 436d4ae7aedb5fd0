#pragma once

#include "kit/ordered_map.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace menudock {

class Menu;

// One entry of the native tray menu. Fields that are none are left out of its map.
struct MenuItem {
    int id = 0;
    std::optional<QString> key;
    QString type = QStringLiteral("normal");
    std::optional<QString> label;
    std::optional<QString> toolTip;
    std::optional<QString> icon;
    std::optional<bool> checked;
    std::optional<bool> disabled;
    std::shared_ptr<Menu> submenu;
    // Run when the item is clicked, before the listeners; never sent.
    std::function<void(MenuItem&)> onClick;

    // "id", "key", "type", "label" ("" when none), "toolTip", "icon", "checked", "disabled",
    // "submenu" in this order, entries that are none removed.
    kit::OrderedMap toJson() const;

    // The next id of the process-wide counter: 1024, 1025, ..., 65534, then 1024 again.
    static int generateMenuItemId();
};

// Label parts are joined with the unit separator.
inline constexpr QChar kLabelSeparator = QChar(0x1F);

class Menu {
public:
    QList<std::shared_ptr<MenuItem>> items;

    // {"items": [the items' maps]}.
    kit::OrderedMap toJson() const;
    // Depth first, each item before its submenu; the first match or null.
    std::shared_ptr<MenuItem> getMenuItemById(int id) const;
    std::shared_ptr<MenuItem> getMenuItem(const QString& key) const;
};

// The arguments of "onTrayMenuItemClick": a map with an integer "id" and a text or null "key".
struct MenuItemClick {
    int id = 0;
    QString key;
};
std::optional<MenuItemClick> parseMenuItemClick(const QVariant& arguments);

// The arguments of "onTrayMenuVisibilityChanged": a map with a bool "visible", true when the menu
// has opened and false when it has closed.
std::optional<bool> parseMenuVisibility(const QVariant& arguments);

}  // namespace menudock
