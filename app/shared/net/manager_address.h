#pragma once

#include "shared/net/grpc_init_error_type.h"

#include <QString>

namespace net {

// A manager address ("host" or "host:port") as the client joins it.
struct ManagerAddress {
    static constexpr int kDefaultPort = 7926;

    // addressEmpty, invalidAddressFormat or success.
    GrpcInitErrorType result = GrpcInitErrorType::addressEmpty;
    QString host;  // lower case, no port
    int port = 0;
    QString trimmed;  // the address without surrounding blanks

    bool ok() const { return result == GrpcInitErrorType::success; }

    static ManagerAddress parse(const QString& address);
    // A dotted DNS name or IPv4 address: 1..253 chars, letters, digits, '.', '-', labels of
    // 1..63 chars not starting or ending with '-'.
    static bool isValidHostFormat(const QString& host);
};

}  // namespace net
