#pragma once

#include "../../wg_config.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace tunnel {

// What the plug-in hands the service on its standard input: the configuration text and the
// addresses that must stay outside the tunnel. Validated on both sides.
struct ServiceRequest {
    WgConfig config;
    std::optional<QHostAddress> managerIp;
    std::optional<QHostAddress> serverIp;
    QList<QHostAddress> dnsServers;
    QStringList splitDomains;

    // The JSON form; carries the configuration text, so it never goes to a log.
    static QByteArray encode(const QString& configText, const QString& managerIp, const QString& serverIp,
                             const QStringList& dnsServers, const QStringList& splitDomains);
    static std::optional<ServiceRequest> decode(const QByteArray& json, QString* error);
    // The same checks on the loose fields, for callers that hold them apart.
    static std::optional<ServiceRequest> validate(const QString& configText, const QString& managerIp,
                                                  const QString& serverIp, const QStringList& dnsServers,
                                                  const QStringList& splitDomains, QString* error);
};

}  // namespace tunnel
