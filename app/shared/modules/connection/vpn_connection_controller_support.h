/*
 * Gives the connection controller's source files their shared log tags and small helpers that turn
 * optional values and exceptions into plain text.
 */
#pragma once

#include "shared/modules/connection/vpn_connection_controller.h"

#include "kit/translations.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

// Log tags and small helpers of the connection controller's source files.
namespace vpnctl {

inline const QString kVpnActionTag = QStringLiteral("vpn.action");
inline const QString kGateTag = QStringLiteral("vpn.gate");
inline const QString kNodesTag = QStringLiteral("vpn.nodes");
inline const QString kRefreshTag = QStringLiteral("vpn.refresh");
inline const QString kDisplayTag = QStringLiteral("vpn.display");
inline const QString kRestoreTag = QStringLiteral("vpn.restore");

// Shown as is: this text has no translation.
inline const QString kNodeListFailed = QStringLiteral("获取节点列表失败");

// No network gives an empty id, so two absent selections compare as equal.
inline QString idOf(const std::optional<VpnConnectionController::Network>& n) { return n ? n->id : QString(); }

inline QString autoName() { return kit::tr(QStringLiteral("autoSelect")); }

// An empty name still counts as a value when `when` is true; only false gives none.
inline std::optional<QString> nameIf(bool when, const QString& name) {
    if (!when) return std::nullopt;
    return name;
}

// Rethrows the exception to read its text, so `error` must not be null. Exceptions outside
// std::exception give a fixed text.
inline QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace vpnctl
