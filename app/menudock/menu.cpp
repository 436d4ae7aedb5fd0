/*
 * Turns the tray menu tree into ordered maps, finds items in it and checks the argument maps of
 * tray events. Serialising and searching both recurse through submenus, so a menu must not contain
 * itself. An id written by toJson() comes back in a click, is checked by parseMenuItemClick() and
 * can then be looked up with getMenuItemById(). The parsers answer malformed input with nullopt.
 */
#include "menudock/menu.h"

#include <QVariantList>
#include <QVariantMap>

#include <limits>

namespace menudock {

namespace {
constexpr int kFirstId = 1024;
constexpr int kIdModulus = 65535;
int nextMenuItemId = kFirstId;

// Null entries are skipped. With duplicates, a match inside the first item's submenu wins over one
// in the second item.
template <class F>
std::shared_ptr<MenuItem> findFirst(const Menu& menu, const F& matches) {
    for (const std::shared_ptr<MenuItem>& item : menu.items) {
        if (!item) continue;
        if (matches(*item)) return item;
        if (item->submenu)
            if (auto found = findFirst(*item->submenu, matches)) return found;
    }
    return nullptr;
}
}  // namespace

int MenuItem::generateMenuItemId() {
    const int id = nextMenuItemId;
    // After 65534 the sum modulo 65535 is 0, which the next line lifts back to 1024. Ids therefore
    // repeat after 64511 calls.
    nextMenuItemId = (id + 1) % kIdModulus;
    if (nextMenuItemId < kFirstId) nextMenuItemId = kFirstId;
    return id;
}

kit::OrderedMap MenuItem::toJson() const {
    kit::OrderedMap map;
    map.insert(QStringLiteral("id"), id);
    if (key) map.insert(QStringLiteral("key"), *key);
    map.insert(QStringLiteral("type"), type);
    map.insert(QStringLiteral("label"), label.value_or(QString()));
    if (toolTip) map.insert(QStringLiteral("toolTip"), *toolTip);
    if (icon) map.insert(QStringLiteral("icon"), *icon);
    if (checked) map.insert(QStringLiteral("checked"), *checked);
    if (disabled) map.insert(QStringLiteral("disabled"), *disabled);
    if (submenu) map.insert(QStringLiteral("submenu"), QVariant::fromValue(submenu->toJson()));
    return map;
}

// Null items are dropped, so positions in the list can differ from those in `items`; an empty menu
// still gives an empty list.
kit::OrderedMap Menu::toJson() const {
    QVariantList list;
    for (const std::shared_ptr<MenuItem>& item : items)
        if (item) list.append(QVariant::fromValue(item->toJson()));
    kit::OrderedMap map;
    map.insert(QStringLiteral("items"), list);
    return map;
}

std::shared_ptr<MenuItem> Menu::getMenuItemById(int id) const {
    return findFirst(*this, [id](const MenuItem& item) { return item.id == id; });
}

// An item without a key never matches, not even when `key` is empty.
std::shared_ptr<MenuItem> Menu::getMenuItem(const QString& key) const {
    return findFirst(*this, [&key](const MenuItem& item) { return item.key && *item.key == key; });
}

std::optional<MenuItemClick> parseMenuItemClick(const QVariant& arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = arguments.toMap();
    const QVariant id = map.value(QStringLiteral("id"));
    MenuItemClick click;
    if (id.typeId() == QMetaType::Int) {
        click.id = id.toInt();
    } else if (id.typeId() == QMetaType::LongLong) {
        const qlonglong wide = id.toLongLong();
        // Checked before the cast, which would cut 4294968320 down to 1024 and so select a
        // different item.
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) return std::nullopt;
        click.id = static_cast<int>(wide);
    } else {
        return std::nullopt;
    }
    const QVariant key = map.value(QStringLiteral("key"));
    // A missing or null key leaves `click.key` empty; a key of another type rejects the whole
    // click.
    if (key.typeId() == QMetaType::QString) click.key = key.toString();
    else if (key.isValid() && !key.isNull()) return std::nullopt;
    return click;
}

std::optional<bool> parseMenuVisibility(const QVariant& arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariant visible = arguments.toMap().value(QStringLiteral("visible"));
    // No conversion: a number 1 or a missing entry gives nullopt.
    if (visible.typeId() != QMetaType::Bool) return std::nullopt;
    return visible.toBool();
}

}  // namespace menudock
