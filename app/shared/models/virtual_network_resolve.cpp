#include "shared/models/virtual_network_ip.h"

#include "kit/async.h"
#include "kit/log.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QRegularExpression>

namespace {
const QString kVirtualNetworkResolveTag = QStringLiteral("network.allowedIps");
}  // namespace

QCoro::Task<IPAddress> resolveHostname(QString host) {
    kit::Completer<QList<QHostAddress>> done;
    QObject context;
    QHostInfo::lookupHost(host, &context, [done](const QHostInfo& info) mutable {
        done.complete(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
    });
    const QList<QHostAddress> addresses = co_await done;
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QHostAddress::IPv4Protocol) co_return IPAddress{a.toIPv4Address()};
    }
    throw AllowedIpsError(("Could not resolve hostname: " + host).toStdString());
}

QCoro::Task<QList<IPNetwork>> utilCalculateAllowedIPs(QString cidrs, QStringList excludes, HostResolver resolver) {
    QList<IPAddress> addresses;
    for (const QString& exclude : excludes) {
        if (isValidIPAddress(exclude)) {
            addresses.append(IPAddress::fromString(exclude));
            continue;
        }
        static const QRegularExpression hostName(
            QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?"
                           "(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*\\z"));
        if (!hostName.match(exclude).hasMatch()) throw AllowedIpsError("An exclude is neither an address nor a name");
        try {
            addresses.append(co_await resolver(exclude));
        } catch (const AllowedIpsError&) {
            kit::logWarning(kVirtualNetworkResolveTag,
                            QStringLiteral("Warning Could not resolve %1 - skipping").arg(exclude));
        }
    }
    co_return subtractExcludedAddresses(cidrs, addresses);
}
