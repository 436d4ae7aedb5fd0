#pragma once

// Result of joining a manager: the connection set-up gives the first four values, the version
// check the last four (which stay last, in this order).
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
