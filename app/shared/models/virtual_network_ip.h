#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

// A routed network list or an exclude that cannot be used. The text names the problem, never a
// value taken from the configuration.
class AllowedIpsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One IPv4 address, first octet in the top byte.
struct IPAddress {
    std::uint32_t value = 0;

    // Four dot-separated decimal parts of 0 to 255; anything else throws AllowedIpsError.
    static IPAddress fromString(const QString& text);
    QString toString() const;
    bool operator==(const IPAddress&) const = default;
};

// An address with a prefix length.
struct IPNetwork {
    IPAddress address;
    int prefix = 32;

    // "a.b.c.d/n"; a malformed text throws AllowedIpsError. Host bits are kept.
    static IPNetwork fromCIDR(const QString& text);
    QString toString() const;

    std::uint64_t size() const { return std::uint64_t{1} << (32 - prefix); }
    std::uint32_t mask() const { return prefix == 0 ? 0u : ~std::uint32_t{0} << (32 - prefix); }
    std::uint32_t start() const { return address.value & mask(); }
    // The network with its host bits cleared.
    IPNetwork masked() const { return {IPAddress{start()}, prefix}; }
    bool containsAddress(const IPAddress& a) const { return (a.value & mask()) == start(); }
    bool containsNetwork(const IPNetwork& other) const {
        return prefix <= other.prefix && (other.address.value & mask()) == start();
    }
    bool overlaps(const IPNetwork& other) const;
    bool operator==(const IPNetwork&) const = default;
};

bool isValidIPAddress(const QString& text);
bool isValidCIDR(const QString& text);

// Pieces of the routed networks the calculation may visit before it gives up.
inline constexpr int kMaxAllowedIpPieces = 4096;

// The routed networks (comma-separated CIDRs, each masked to its start) minus the excluded
// addresses, nested networks collapsed, sorted by address. Throws AllowedIpsError for an empty or
// malformed list and when the pieces pass kMaxAllowedIpPieces.
QList<IPNetwork> subtractExcludedAddresses(const QString& cidrs, const QList<IPAddress>& excludes);

// The first IPv4 address of the system's name lookup; throws AllowedIpsError
// ("Could not resolve hostname: <host>") when there is none.
QCoro::Task<IPAddress> resolveHostname(QString host);

using HostResolver = std::function<QCoro::Task<IPAddress>(QString host)>;

// subtractExcludedAddresses with the excludes given as texts: IPv4 literals are used as they are,
// other texts are resolved as host names (an unresolvable name is logged and skipped). A CIDR or
// any other form of exclude throws AllowedIpsError: only single addresses stay outside the tunnel.
QCoro::Task<QList<IPNetwork>> utilCalculateAllowedIPs(QString cidrs, QStringList excludes,
                                                      HostResolver resolver = resolveHostname);

// The host part of "host", "host:port" or "a.b.c.d:port"; a bare IPv6 address stays unchanged.
QString safeGetIp(const QString& address);
