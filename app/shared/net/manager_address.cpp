#include "shared/net/manager_address.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace net {

QString toString(GrpcInitErrorType t) {
    static const char* const names[] = {"addressEmpty", "invalidAddressFormat", "connectionError", "success",
                                        "compatible",   "hasNewVersion",        "incompatible",    "forceUpdate"};
    return QStringLiteral("GrpcInitErrorType.") + QString::fromLatin1(names[static_cast<int>(t)]);
}

bool ManagerAddress::isValidHostFormat(const QString& host) {
    if (host.isEmpty() || host.size() > 253) return false;
    if (!host.contains(QLatin1Char('.'))) return false;
    static const QRegularExpression allowed(QStringLiteral("^[a-zA-Z0-9\\.\\-]+$"));
    if (!allowed.match(host).hasMatch()) return false;
    if (host.contains(QLatin1String(".."))) return false;
    if (host.startsWith(QLatin1Char('.')) || host.endsWith(QLatin1Char('.')) || host.startsWith(QLatin1Char('-')) ||
        host.endsWith(QLatin1Char('-')))
        return false;
    for (const QString& label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63) return false;
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))) return false;
    }
    return true;
}

ManagerAddress ManagerAddress::parse(const QString& address) {
    ManagerAddress a;
    a.trimmed = address.trimmed();
    QString hostPart = a.trimmed;
    int port = kDefaultPort;
    if (a.trimmed.contains(QLatin1Char(':'))) {
        const QStringList pieces = a.trimmed.split(QLatin1Char(':'));
        bool ok = false;
        port = pieces.value(1).toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            a.result = GrpcInitErrorType::invalidAddressFormat;
            return a;
        }
        hostPart = pieces.value(0);
    }
    // The host part read as the authority of an http URL (user info dropped, lower-cased).
    const QUrl url(QStringLiteral("http://") + hostPart, QUrl::StrictMode);
    if (!url.isValid()) {
        a.result = GrpcInitErrorType::invalidAddressFormat;
        return a;
    }
    const QString host = url.host().toLower();
    if (host.isEmpty()) {
        a.result = hostPart.isEmpty() ? GrpcInitErrorType::addressEmpty : GrpcInitErrorType::invalidAddressFormat;
        return a;
    }
    if (!isValidHostFormat(host)) {
        a.result = GrpcInitErrorType::invalidAddressFormat;
        return a;
    }
    a.host = host;
    a.port = port;
    a.result = GrpcInitErrorType::success;
    return a;
}

}  // namespace net
