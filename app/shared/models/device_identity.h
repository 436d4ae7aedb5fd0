#pragma once

#include <QByteArray>
#include <QString>

// This application's identifier of a machine, derived from the machine's own identifier so that
// the latter never leaves the machine: HMAC-SHA256 keyed with the 128-bit machine id over a fixed
// 128-bit application id, cut to 128 bits and marked as a version 4 UUID (the derivation systemd
// documents for application-specific machine ids). Stable for a machine, different per application.
namespace DeviceIdentity {

// The fixed application id, as 32 hex digits.
inline constexpr char kApplicationId[] = "4f6e2a1c9b3d47e8a5c0d1e2f3a4b5c6";

// 32 lower-case hex digits, or "" when `machineIdHex` is not 32 hex digits.
QString appSpecificId(const QString& machineIdHex, const QByteArray& applicationIdHex = kApplicationId);

}  // namespace DeviceIdentity
