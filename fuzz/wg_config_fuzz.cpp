// The WireGuard configuration text the manager hands the client.
#include "fuzz_check.h"
#include "plugins/tunnel/wg_config.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const tunnel::WgConfigResult result = tunnel::parseWgConfig(text);
    if (result.config) {
        FUZZ_CHECK(result.config->privateKey.size() == 32);
        FUZZ_CHECK(result.config->peerPublicKey.size() == 32);
        for (const tunnel::IpNetwork& n : result.config->addresses)
            FUZZ_CHECK(tunnel::parseIpNetwork(n.text()).has_value());
        for (const tunnel::IpNetwork& n : result.config->allowedIps)
            FUZZ_CHECK(tunnel::parseIpNetwork(n.text()).has_value());
        FUZZ_CHECK(tunnel::parseEndpoint(result.config->endpoint.text()).has_value());
    } else {
        FUZZ_CHECK(!result.error.isEmpty());
    }
    // The single-field parsers on the same bytes.
    const QString line = text.left(256);
    if (const auto n = tunnel::parseIpNetwork(line)) FUZZ_CHECK(n->prefix >= 0 && n->prefix <= 128);
    // The system's own readers are the oracles: a key is its one canonical spelling, an address
    // reads back as written, and a name is nothing the resolver would take for an address.
    if (const auto key = tunnel::parseWgKey(line)) {
        FUZZ_CHECK(key->size() == 32);
        FUZZ_CHECK(QString::fromLatin1(key->toBase64()) == line);
    }
    if (const auto a = tunnel::parseIpAddress(line)) {
        in_addr v4{};
        if (a->protocol() == QHostAddress::IPv4Protocol) FUZZ_CHECK(a->toString() == line);
        FUZZ_CHECK((::inet_aton(line.toLatin1().constData(), &v4) != 0) ==
                   (a->protocol() == QHostAddress::IPv4Protocol));
    }
    if (const auto e = tunnel::parseEndpoint(line)) {
        FUZZ_CHECK(e->port != 0);
        in_addr v4{};
        if (!e->isLiteral()) FUZZ_CHECK(::inet_aton(e->host.toLatin1().constData(), &v4) == 0);
    }
    if (tunnel::isValidInterfaceName(line)) FUZZ_CHECK(!line.startsWith(QLatin1Char('-')));
    return 0;
}
