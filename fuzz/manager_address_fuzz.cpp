// The manager address a user types or pastes.
#include "fuzz_check.h"
#include "shared/net/manager_address.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const net::ManagerAddress a = net::ManagerAddress::parse(text);
    if (!a.ok()) return 0;
    // Accepted means exactly host[:port]: the host joined is the host written, nothing dropped.
    FUZZ_CHECK(net::ManagerAddress::isValidHostFormat(a.host));
    FUZZ_CHECK(a.port >= 1 && a.port <= 65535);
    const QString written = a.trimmed.toLower();
    FUZZ_CHECK(written == a.host || written == a.host + QLatin1Char(':') + QString::number(a.port));
    for (QChar c : a.trimmed) FUZZ_CHECK(c.unicode() < 128);
    return 0;
}
