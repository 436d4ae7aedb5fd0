/*
 * Maps tray menu keys to their text and back through one table, and supplies a divider entry and a
 * name cleaner for menu labels.
 */
#include "doro/common/utils/tray/tray_menu_item.h"

#include <array>
#include <utility>

namespace doro {

namespace {
// `unknown` has no row, so both lookups reach it by running past the end; a new key needs a row.
constexpr std::array<std::pair<TrayMenuKey, const char*>, 8> kKeys = {{
    {TrayMenuKey::networkSelection, "network_selection"},
    {TrayMenuKey::nodeSelection, "node_selection"},
    {TrayMenuKey::systemProxy, "system_proxy"},
    {TrayMenuKey::mySubscription, "my_subscription"},
    {TrayMenuKey::accountSettings, "account_settings"},
    {TrayMenuKey::openMain, "open_main"},
    {TrayMenuKey::moreSettings, "more_settings"},
    {TrayMenuKey::exit, "exit"},
}};
}  // namespace

QString trayMenuKeyText(TrayMenuKey key) {
    for (const auto& [k, text] : kKeys)
        if (k == key) return QString::fromLatin1(text);
    return QStringLiteral("unknown");
}

TrayMenuKey trayMenuKeyFromValue(const QString& text) {
    // The match is exact, so a child key such as "network_7" gives `unknown`.
    for (const auto& [k, t] : kKeys)
        if (text == QLatin1String(t)) return k;
    return TrayMenuKey::unknown;
}

TrayMenuItem TrayMenuItem::separator() {
    TrayMenuItem item;
    item.isSeparator = true;
    return item;
}

QString trayLabelText(const QString& name) {
    QString out = name;
    // Characters are dropped without a replacement: "a", U+001F, "b" becomes "ab".
    out.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return out;
}

}  // namespace doro
