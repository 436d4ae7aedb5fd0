#pragma once

#include <QString>

namespace net {

// Result of every manager join, connect and version check. The last three are the version
// verdicts and stay last, in this order.
enum class GrpcInitErrorType {
    addressEmpty,
    invalidAddressFormat,
    connectionError,
    success,
    compatible,
    hasNewVersion,
    incompatible,
    forceUpdate,
};

QString toString(GrpcInitErrorType t);  // "GrpcInitErrorType.success"

}  // namespace net
