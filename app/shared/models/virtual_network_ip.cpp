#include "shared/models/virtual_network_ip.h"

#include <QRegularExpression>

#include <algorithm>
#include <deque>

namespace {

bool parseOctets(const QString& text, std::uint32_t& out) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    std::uint32_t value = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        bool ok = false;
        const uint octet = part.toUInt(&ok, 10);
        if (!ok || octet > 255) return false;
        for (const QChar c : part)
            if (!c.isDigit() || c.unicode() > 127) return false;
        value = (value << 8) | octet;
    }
    out = value;
    return true;
}

}  // namespace

IPAddress IPAddress::fromString(const QString& text) {
    std::uint32_t value = 0;
    if (!parseOctets(text, value)) throw AllowedIpsError("Invalid IPv4 address");
    return IPAddress{value};
}

QString IPAddress::toString() const {
    return QStringLiteral("%1.%2.%3.%4")
        .arg((value >> 24) & 0xff)
        .arg((value >> 16) & 0xff)
        .arg((value >> 8) & 0xff)
        .arg(value & 0xff);
}

IPNetwork IPNetwork::fromCIDR(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 2 || !isValidCIDR(text.trimmed())) throw AllowedIpsError("Invalid CIDR");
    return IPNetwork{IPAddress::fromString(parts[0]), parts[1].toInt()};
}

QString IPNetwork::toString() const { return address.toString() + QLatin1Char('/') + QString::number(prefix); }

bool IPNetwork::overlaps(const IPNetwork& other) const {
    if (containsNetwork(other) || other.containsNetwork(*this)) return true;
    const std::uint64_t aStart = start(), aEnd = aStart + size() - 1;
    const std::uint64_t bStart = other.start(), bEnd = bStart + other.size() - 1;
    return aStart <= bEnd && bStart <= aEnd;
}

bool isValidIPAddress(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,3}\\.){3}[0-9]{1,3}\\z"));
    std::uint32_t ignored = 0;
    return re.match(text).hasMatch() && parseOctets(text, ignored);
}

bool isValidCIDR(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,3}\\.){3}[0-9]{1,3}/[0-9]{1,2}\\z"));
    if (!re.match(text).hasMatch()) return false;
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (!isValidIPAddress(text.left(slash))) return false;
    return text.mid(slash + 1).toInt() <= 32;
}

QList<IPNetwork> subtractExcludedAddresses(const QString& cidrs, const QList<IPAddress>& excludes) {
    if (cidrs.trimmed().isEmpty()) throw AllowedIpsError("No routed networks");
    std::deque<IPNetwork> work;
    for (const QString& entry : cidrs.split(QLatin1Char(','))) work.push_back(IPNetwork::fromCIDR(entry).masked());

    QList<IPNetwork> result;
    int visited = 0;
    while (!work.empty()) {
        if (++visited > kMaxAllowedIpPieces) throw AllowedIpsError("Too many allowed-IP pieces");
        const IPNetwork n = work.front();
        work.pop_front();
        const bool hitsExclude =
            std::any_of(excludes.begin(), excludes.end(), [&](const IPAddress& a) { return n.containsAddress(a); });
        if (hitsExclude) {
            if (n.prefix >= 32) continue;
            const int half = n.prefix + 1;
            work.push_back(IPNetwork{n.address, half});
            work.push_back(IPNetwork{IPAddress{n.address.value + (std::uint32_t{1} << (32 - half))}, half});
            continue;
        }
        if (std::any_of(result.begin(), result.end(), [&](const IPNetwork& r) { return r.containsNetwork(n); }))
            continue;
        result.removeIf([&](const IPNetwork& r) { return n.containsNetwork(r); });
        result.append(n);
    }
    std::sort(result.begin(), result.end(),
              [](const IPNetwork& a, const IPNetwork& b) { return a.address.value < b.address.value; });
    return result;
}

QString safeGetIp(const QString& address) {
    if (address.isEmpty()) return address;
    const QStringList parts = address.split(QLatin1Char(':'));
    if (parts.size() < 3) return parts.first();
    if (address.contains(QLatin1Char(':')) && address.contains(QLatin1Char('.')))
        return address.left(address.lastIndexOf(QLatin1Char(':')));
    return address;
}
