// The routed networks and the manager and node addresses of an online configuration.
#include "fuzz_check.h"
#include "shared/models/virtual_network_ip.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // First line: the routed CIDRs; the others: addresses to keep outside the tunnel.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString cidrs = lines.value(0);
    QList<IPAddress> excludes;
    for (qsizetype i = 1; i < lines.size() && i < 8; ++i) {
        const QString host = safeGetIp(lines[i]);
        if (isValidIPAddress(host)) excludes.append(IPAddress::fromString(host));
    }
    try {
        const QList<IPNetwork> result = subtractExcludedAddresses(cidrs, excludes);
        FUZZ_CHECK(result.size() <= kMaxAllowedIpPieces);
        for (qsizetype i = 0; i < result.size(); ++i) {
            const IPNetwork& n = result[i];
            FUZZ_CHECK(isValidCIDR(n.toString()));
            FUZZ_CHECK(n.address.value == n.start());  // host bits never route a foreign range
            for (const IPAddress& a : excludes) FUZZ_CHECK(!n.containsAddress(a));
            if (i > 0) {
                FUZZ_CHECK(result[i - 1].address.value < n.address.value);
                FUZZ_CHECK(!result[i - 1].overlaps(n));
            }
        }
    } catch (const AllowedIpsError&) {}
    return 0;
}
