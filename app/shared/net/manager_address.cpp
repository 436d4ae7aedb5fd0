#include "shared/net/manager_address.h"

#include <QStringList>

namespace net {

QString toString(GrpcInitErrorType t) {
    static const char* const names[] = {"addressEmpty", "invalidAddressFormat", "connectionError", "success",
                                        "compatible",   "hasNewVersion",        "incompatible",    "forceUpdate"};
    return QStringLiteral("GrpcInitErrorType.") + QString::fromLatin1(names[static_cast<int>(t)]);
}

bool ManagerAddress::isValidHostFormat(const QString& host) {
    if (host.isEmpty() || host.size() > 253) return false;
    if (!host.contains(QLatin1Char('.'))) return false;
    for (QChar c : host) {
        const char16_t u = c.unicode();
        const bool allowed =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-';
        if (!allowed) return false;
    }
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

namespace {

bool isAsciiDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c.unicode() < '0' || c.unicode() > '9') return false;
    return true;
}

// A host whose labels are all numbers (decimal or 0x-hex) is an IPv4 address, and one whose last
// label is all digits is no DNS name: both pass only as four decimal octets without leading zeros,
// so "127.1", "1.2.3" and "0x7f.0.0.1" are refused rather than read as some other address.
bool isCanonicalWhenNumeric(const QString& host) {
    const QStringList labels = host.split(QLatin1Char('.'));
    bool allNumeric = true;
    for (const QString& label : labels) {
        const bool hex = label.size() > 2 && label.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
        if (!isAsciiDigits(label) && !hex) allNumeric = false;
    }
    if (!allNumeric && !isAsciiDigits(labels.last())) return true;
    if (labels.size() != 4) return false;
    for (const QString& label : labels) {
        if (!isAsciiDigits(label) || label.size() > 3) return false;
        if (label.size() > 1 && label.startsWith(QLatin1Char('0'))) return false;
        if (label.toInt() > 255) return false;
    }
    return true;
}

}  // namespace

// Exactly "host" or "host:port": no user info, path, query, fragment, second colon, non-ASCII or
// compatibility-folded name and no IPv4 shorthand. The host is lower-cased, nothing else changes.
ManagerAddress ManagerAddress::parse(const QString& address) {
    ManagerAddress a;
    a.trimmed = address.trimmed();
    QString hostPart = a.trimmed;
    int port = kDefaultPort;
    const qsizetype colon = a.trimmed.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QStringView portText = QStringView(a.trimmed).mid(colon + 1);
        // Digits only, without a sign or a leading zero, 1..65535.
        if (!isAsciiDigits(portText) || portText.size() > 5 || portText.startsWith(QLatin1Char('0'))) {
            a.result = GrpcInitErrorType::invalidAddressFormat;
            return a;
        }
        port = portText.toInt();
        if (port < 1 || port > 65535) {
            a.result = GrpcInitErrorType::invalidAddressFormat;
            return a;
        }
        hostPart = a.trimmed.left(colon);
    }
    if (hostPart.isEmpty()) {
        a.result = GrpcInitErrorType::addressEmpty;
        return a;
    }
    const QString host = hostPart.toLower();
    if (!isValidHostFormat(hostPart) || !isCanonicalWhenNumeric(host)) {
        a.result = GrpcInitErrorType::invalidAddressFormat;
        return a;
    }
    a.host = host;
    a.port = port;
    a.result = GrpcInitErrorType::success;
    return a;
}

}  // namespace net
