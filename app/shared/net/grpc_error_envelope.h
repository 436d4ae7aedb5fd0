#pragma once

#include "shared/net/net_error.h"

#include <QMap>
#include <QString>

#include <optional>

namespace net {

// The manager's structured error: a JSON object carried as the gRPC status message.
struct GrpcErrorEnvelope {
    QString code;
    QMap<QString, QString> meta;
    std::optional<QString> reason;
    std::optional<QString> traceId;

    // None for anything but a well-formed envelope; status 14 never carries one. Never throws.
    static std::optional<GrpcErrorEnvelope> tryParse(int statusCode, const QString& message);
    static std::optional<GrpcErrorEnvelope> tryParse(const NetError& error);

    QString localizedMessage(const QString& language) const;
};

}  // namespace net
