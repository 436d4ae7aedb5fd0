#pragma once

#include "shared/models/network_node.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace doro {

// The tray menu's item keys.
enum class TrayMenuKey {
    networkSelection,
    nodeSelection,
    systemProxy,
    mySubscription,
    accountSettings,
    openMain,
    moreSettings,
    exit,
    unknown,
};

// "network_selection", "node_selection", "system_proxy", "my_subscription", "account_settings",
// "open_main", "more_settings", "exit"; "unknown" for the fallback.
QString trayMenuKeyText(TrayMenuKey key);
// The value whose text equals `text`, else `unknown`.
TrayMenuKey trayMenuKeyFromValue(const QString& text);

// One entry of the tray menu as the model builds it.
struct TrayMenuItem {
    using Network = NetworkInfo;
    using Node = ServiceNodeInfo;

    QString key;
    QString label;
    QString value;
    bool enabled = true;
    bool isSeparator = false;
    QList<TrayMenuItem> children;
    bool isCheckbox = false;
    bool checked = false;
    std::optional<Network> network;
    std::optional<Node> node;
    bool closeMenuOnClick = false;
    QString latencyText;
    // "muted", "normal", "danger" or "".
    QString latencyTone;

    static TrayMenuItem separator();
};

// A server's name as a label shows it: U+001F and every other control character removed.
QString trayLabelText(const QString& name);

}  // namespace doro

Q_DECLARE_METATYPE(doro::TrayMenuItem)
