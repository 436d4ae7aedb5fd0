// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include <QString>

#include <exception>
#include <string>

// Log tags and small helpers the tunnel service's parts share.
namespace winvpn {

inline const QString kServiceTag = QStringLiteral("win.vpn");
inline const QString kFetchTag = QStringLiteral("win.vpn.fetch");
inline const QString kCacheTag = QStringLiteral("win.vpn.cache");
inline const QString kSelectionTag = QStringLiteral("win.vpn.selection");
inline const QString kReadinessTag = QStringLiteral("win.vpn.readiness");
inline const QString kNodeSwitchTag = QStringLiteral("win.vpn.node_switch");
inline const QString kGrpcTag = QStringLiteral("win.grpc");
inline const QString kReconnectTag = QStringLiteral("win.grpc.reconnect");
inline const QString kConfigTag = QStringLiteral("win.grpc.config");
inline const QString kUnhealthyTag = QStringLiteral("vpn.unhealthy");
inline const QString kPortTag = QStringLiteral("vpn.port");
inline const QString kPowerTag = QStringLiteral("win.power");

inline QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// The message of `error`; "" for none.
QString errorText(const std::exception_ptr& error);

}  // namespace winvpn
