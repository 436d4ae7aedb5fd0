/*
 * Tests the steps that turn a network's data into a tunnel configuration: subtracting excluded
 * hosts from the routes, writing the WireGuard text, checking its fields and making key pairs. The
 * route tests go through calculate, which makes the coroutine a plain call, and texts, which makes
 * its result comparable with a table. The field tests start from valid values, spoil one, and
 * expect the name of that field back. Some results are also held against an outside reading: the
 * plug-in's parser, published key vectors and the wg tool.
 */
#include "shared/models/virtual_network.h"
#include "shared/models/virtual_network_ip.h"
#include "shared/models/virtual_network_keys.h"

#include "tunnel_test_keys.h"

#include "plugins/tunnel/wg_config.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// Keeps the order of the networks, so the comparisons check the sorting as well as the content.
QStringList texts(const QList<IPNetwork>& networks) {
    QStringList out;
    for (const IPNetwork& n : networks) out << n.toString();
    return out;
}

// Errors are caught inside a coroutine and rethrown here.
QList<IPNetwork> calculate(const QString& cidrs, const QStringList& excludes, HostResolver resolver = resolveHostname) {
    std::exception_ptr error;
    // Named, so that the closure and its captured references outlive every suspension; the
    // coroutine reads cidrs, excludes and error through it.
    auto run = [&]() -> QCoro::Task<QList<IPNetwork>> {
        try {
            co_return co_await utilCalculateAllowedIPs(cidrs, excludes, resolver);
        } catch (...) {
            error = std::current_exception();
        }
        co_return {};
    };
    QList<IPNetwork> result = QCoro::waitFor(run());
    // After a failure result is just the empty list from the fallback return. Rethrowing first
    // keeps a refusal apart from a route set that is rightly empty, such as a /32 that is itself
    // excluded.
    if (error) std::rethrow_exception(error);
    return result;
}

struct AllowedCase {
    const char* name;
    QString cidrs;
    QStringList excludes;
    QStringList expected;
};

TEST(AllowedIps, SubtractsExcludedAddressesAndCollapsesNesting) {
    const std::vector<AllowedCase> cases = {
        {"host inside a /24",
         "192.168.0.0/24",
         {"192.168.0.1"},
         {"192.168.0.0/32", "192.168.0.2/31", "192.168.0.4/30", "192.168.0.8/29", "192.168.0.16/28", "192.168.0.32/27",
          "192.168.0.64/26", "192.168.0.128/25"}},
        {"host in the second network",
         "10.0.0.0/24,192.168.0.0/24",
         {"192.168.0.200"},
         {"10.0.0.0/24", "192.168.0.0/25", "192.168.0.128/26", "192.168.0.192/29", "192.168.0.201/32",
          "192.168.0.202/31", "192.168.0.204/30", "192.168.0.208/28", "192.168.0.224/27"}},
        {"outer first", "10.0.0.0/8,10.1.0.0/16", {}, {"10.0.0.0/8"}},
        {"inner first", "10.1.0.0/16,10.0.0.0/8", {}, {"10.0.0.0/8"}},
        {"routed /32 equal to the exclude", "203.0.113.9/32", {"203.0.113.9"}, {}},
        {"exclude outside every network", "10.0.0.0/8", {"192.0.2.1"}, {"10.0.0.0/8"}},
        // Host bits never route a foreign range: 10.0.0.77/24 is 10.0.0.0/24.
        {"host bits are masked", "10.0.0.77/24", {}, {"10.0.0.0/24"}},
        {"host bits masked before the exclude", "10.0.0.77/30", {"10.0.0.77"}, {"10.0.0.76/32", "10.0.0.78/31"}},
        {"sorted by address", "192.168.1.0/24,10.0.0.0/8", {}, {"10.0.0.0/8", "192.168.1.0/24"}},
    };
    for (const AllowedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(calculate(c.cidrs, c.excludes)), c.expected);
    }
}

TEST(AllowedIps, RefusesMalformedRoutesAndNonAddressExcludes) {
    // One bad entry refuses the whole list, as the trailing comma shows with its empty last entry.
    // The name with spaces is refused too, whereas a well-formed name that does not resolve is
    // only skipped, as ResolvedNamesAreExcludedAndUnresolvableOnesSkipped shows.
    const std::vector<std::pair<QString, QStringList>> bad = {
        {"", {}},
        {"10.0.0.0/33", {}},
        {"10.0.0.0", {}},
        {"10.0.0.0/8,", {}},
        {"300.0.0.0/8", {}},
        {"10.0.0.0/8", {"10.1.0.0/16"}},  // an excluded network is not a single address
        {"10.0.0.0/8", {"host name with spaces"}},
    };
    for (const auto& [cidrs, excludes] : bad) {
        SCOPED_TRACE(cidrs.toStdString() + " / " + excludes.join(QLatin1Char(',')).toStdString());
        EXPECT_THROW(calculate(cidrs, excludes), AllowedIpsError);
    }
}

TEST(AllowedIps, TheNumberOfPiecesIsCapped) {
    // Every exclude in a /0 costs 32 halvings; enough of them pass the cap.
    QStringList many;
    // Each address lies in a /8 of its own and splits it into 32 - 8 = 24 pieces, so 200 of them
    // leave at least 4,800 networks. The single exclude below leaves 32 and is accepted.
    for (int i = 1; i <= 200; ++i) many << QStringLiteral("%1.%2.0.1").arg(i).arg(i);
    EXPECT_THROW(calculate(QStringLiteral("0.0.0.0/0"), many), AllowedIpsError);
    EXPECT_NO_THROW(calculate(QStringLiteral("0.0.0.0/0"), {QStringLiteral("10.0.0.1")}));
}

TEST(AllowedIps, ResolvedNamesAreExcludedAndUnresolvableOnesSkipped) {
    // Stands in for name lookup, so the test needs no network. An unknown name throws the same
    // error type as a malformed route, yet calculate must not pass it on.
    HostResolver resolver = [](QString host) -> QCoro::Task<IPAddress> {
        if (host == QLatin1String("manager.example")) co_return IPAddress::fromString(QStringLiteral("10.0.0.1"));
        throw AllowedIpsError("Could not resolve hostname: " + host.toStdString());
    };
    const auto result = calculate(QStringLiteral("10.0.0.0/30"),
                                  {QStringLiteral("manager.example"), QStringLiteral("gone.example")}, resolver);
    EXPECT_EQ(texts(result), (QStringList{"10.0.0.0/32", "10.0.0.2/31"}));
}

TEST(AllowedIps, ValidationAndHostParts) {
    EXPECT_TRUE(isValidIPAddress(QStringLiteral("255.0.0.1")));
    EXPECT_FALSE(isValidIPAddress(QStringLiteral("256.0.0.1")));
    EXPECT_FALSE(isValidIPAddress(QStringLiteral("1.2.3")));
    EXPECT_TRUE(isValidCIDR(QStringLiteral("0.0.0.0/0")));
    EXPECT_FALSE(isValidCIDR(QStringLiteral("1.2.3.4/33")));
    // A single colon separates a port. An IPv6 address has several and is kept whole, since its
    // last group looks just like a port; only after a dotted IPv4 tail is the ending clearly a
    // port and cut off.
    EXPECT_EQ(safeGetIp(QStringLiteral("host:7926")), QStringLiteral("host"));
    EXPECT_EQ(safeGetIp(QStringLiteral("host")), QStringLiteral("host"));
    EXPECT_EQ(safeGetIp(QStringLiteral("fe80::1:2")), QStringLiteral("fe80::1:2"));
    EXPECT_EQ(safeGetIp(QStringLiteral("::ffff:1.2.3.4:80")), QStringLiteral("::ffff:1.2.3.4"));
    EXPECT_EQ(safeGetIp(QString()), QString());
}

// The valid starting point of the configuration tests. The first route lies inside the second and
// both stay in the text, because writing the configuration does not collapse routes.
void fillValid(VirtualNetwork& vn) {
    vn.clientPrivateKey = QString::fromLatin1(kRfcAlicePrivateBase64);
    vn.clientVirtualIP.set(QStringLiteral("10.7.3.2"));
    vn.servicePubKey = QString::fromLatin1(kRfcBobPublicBase64);
    vn.allowedIPs = QStringLiteral("10.7.0.1/32,10.7.0.0/16,192.168.0.0/16");
    vn.endpoint = QStringLiteral("203.0.113.5:51820");
}

TEST(WireGuardConfig, TextIsByteExactAndParsesInThePlugin) {
    VirtualNetwork vn;
    fillValid(vn);
    // Every space counts, including those after 1342 and on the blank lines. The address is given
    // without a prefix, and the text adds /16.
    const QString expected =
        QStringLiteral(
            "        [Interface]\n"
            "        PrivateKey = %1\n"
            "        Address = 10.7.3.2/16\n"
            "        MTU = 1342    \n"
            "        \n"
            "        \n"
            "\n"
            "        [Peer]\n"
            "        PublicKey = %2\n"
            "        PersistentKeepalive = 15\n"
            "        AllowedIPs = 10.7.0.1/32,10.7.0.0/16,192.168.0.0/16\n"
            "        Endpoint = 203.0.113.5:51820\n"
            "        ")
            .arg(QString::fromLatin1(kRfcAlicePrivateBase64), QString::fromLatin1(kRfcBobPublicBase64));
    EXPECT_EQ(vn.generateWireGuardConfig(), expected);

    // The two go together: the text carries dnsLine, while dnsList is checked for valid addresses,
    // as the dnsList case in the next test shows.
    vn.dnsList = {QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")};
    vn.dnsLine = QStringLiteral("DNS = 1.1.1.1,8.8.8.8\n");
    const QString withDns = vn.generateWireGuardConfig();
    EXPECT_TRUE(withDns.contains(QStringLiteral("        \n        DNS = 1.1.1.1,8.8.8.8\n\n\n        [Peer]")));

    // The plug-in's own parser has to accept the indented text, so a change of layout on one side
    // alone shows up here.
    const tunnel::WgConfigResult parsed = tunnel::parseWgConfig(withDns);
    ASSERT_TRUE(parsed.config) << parsed.error.toStdString();
    EXPECT_EQ(parsed.config->mtu, 1342);
    EXPECT_EQ(parsed.config->persistentKeepalive, 15);
    EXPECT_EQ(parsed.config->allowedIps.size(), 3);
    EXPECT_EQ(parsed.config->dns.size(), 2);
}

TEST(WireGuardConfig, EachBadFieldIsRefusedByNameWithoutItsValue) {
    struct Bad {
        QString field;
        std::function<void(VirtualNetwork&)> spoil;
    };
    // Placed in the private key by the first case, to check that the error names the field but
    // does not repeat a key that could end up in a log.
    const QString secret = QStringLiteral("SECRET-VALUE");
    // The values with a line break would each add a line of their own to the configuration. "AAAA"
    // is valid base64 but only three bytes long, and the ports 0 and 70000 lie just outside and
    // well outside 1 to 65535.
    const std::vector<Bad> cases = {
        {"clientPrivateKey", [&](VirtualNetwork& v) { v.clientPrivateKey = secret; }},
        {"clientPrivateKey", [](VirtualNetwork& v) { v.clientPrivateKey = QStringLiteral("AAAA"); }},
        {"clientVirtualIP", [](VirtualNetwork& v) { v.clientVirtualIP.set(QStringLiteral("10.7.3.2\nPostUp = x")); }},
        {"servicePubKey", [](VirtualNetwork& v) { v.servicePubKey += QStringLiteral("\n[Peer]"); }},
        {"allowedIPs", [](VirtualNetwork& v) { v.allowedIPs += QStringLiteral(",10.0.0.0/8\nEndpoint = x:1"); }},
        {"allowedIPs", [](VirtualNetwork& v) { v.allowedIPs.clear(); }},
        {"endpoint", [](VirtualNetwork& v) { v.endpoint = QStringLiteral("203.0.113.5:0"); }},
        {"endpoint", [](VirtualNetwork& v) { v.endpoint = QStringLiteral("203.0.113.5:70000"); }},
        {"endpoint", [](VirtualNetwork& v) { v.endpoint = QStringLiteral("evil host:51820"); }},
        {"dnsList", [](VirtualNetwork& v) { v.dnsList = {QStringLiteral("dns.example")}; }},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        VirtualNetwork vn;
        fillValid(vn);
        c.spoil(vn);
        try {
            vn.generateWireGuardConfig();
            // Reached only when no error was thrown; without it an accepted value would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const TunnelConfigError& e) {
            EXPECT_EQ(e.field(), c.field);
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(secret));
        }
    }
}

TEST(WireGuardConfig, OnlineConfigFieldsAreChecked) {
    OnlineConfig good;
    good.serviceEndpoint = QStringLiteral("node.example:51820");
    good.wireguard.servicePublicKey = QString::fromLatin1(kRfcBobPublicBase64);
    good.wireguard.clientVirtualIp = QStringLiteral("10.7.3.2");
    good.wireguard.serviceVirtualIp = QStringLiteral("10.7.0.1");
    good.proxyCidrs << QStringLiteral("192.168.0.0/16");
    good.dns << QStringLiteral("1.1.1.1");
    good.dns << QStringLiteral("2606:4700::1111");
    // The unspoiled configuration must pass first, or the cases below would prove nothing. It also
    // shows that a host name is accepted as endpoint and an IPv6 address as DNS server.
    EXPECT_EQ(tunnel_fields::invalidOnlineConfigField(good), std::nullopt);

    const std::vector<std::pair<QString, std::function<void(OnlineConfig&)>>> cases = {
        {"serviceEndpoint", [](auto& c) { c.serviceEndpoint = QStringLiteral("10.0.0.0/8"); }},
        {"serviceEndpoint", [](auto& c) { c.serviceEndpoint = QStringLiteral("node.example"); }},
        {"wireguard.servicePublicKey", [](auto& c) { c.wireguard.servicePublicKey = QStringLiteral("short"); }},
        {"wireguard.clientVirtualIp", [](auto& c) { c.wireguard.clientVirtualIp = QStringLiteral("fd00::2"); }},
        {"wireguard.serviceVirtualIp", [](auto& c) { c.wireguard.serviceVirtualIp = QStringLiteral(""); }},
        {"proxyCidrs", [](auto& c) { c.proxyCidrs << QStringLiteral("10.0.0.0/8\n"); }},
        {"dns", [](auto& c) { c.dns << QStringLiteral("resolver.example"); }},
        // Forms the tunnel plug-in refuses or WireGuard and the resolver read differently.
        {"serviceEndpoint", [](auto& c) { c.serviceEndpoint = QStringLiteral("99999999999999999999:42147"); }},
        {"serviceEndpoint", [](auto& c) { c.serviceEndpoint = QStringLiteral("0x7f.1:51820"); }},
        {"serviceEndpoint", [](auto& c) { c.serviceEndpoint = QStringLiteral("010.0.0.1:51820"); }},
        {"serviceEndpoint", [](auto& c) { c.serviceEndpoint = QStringLiteral("node.example\n:51820"); }},
        {"wireguard.servicePublicKey",
         [](auto& c) {
             // Differs from the valid key only in its last digit. 43 base64 digits hold 258 bits,
             // two more than the 32 bytes need; 8 leaves the spare bits zero and 9 sets one, so
             // both decode to the same key but only the first is its regular spelling.
             c.wireguard.servicePublicKey = QStringLiteral("3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK09=");
         }},
        {"wireguard.clientVirtualIp", [](auto& c) { c.wireguard.clientVirtualIp = QStringLiteral("10.07.3.2"); }},
        {"wireguard.serviceVirtualIp", [](auto& c) { c.wireguard.serviceVirtualIp = QStringLiteral("00.00.00.00"); }},
        {"proxyCidrs", [](auto& c) { c.proxyCidrs << QStringLiteral("00.00.00.00/16"); }},
        {"dns", [](auto& c) { c.dns << QStringLiteral("01.1.1.1"); }},
    };
    for (const auto& [field, spoil] : cases) {
        SCOPED_TRACE(field.toStdString());
        // Spoils a copy, so that each case has one bad field and the faults do not add up.
        OnlineConfig c = good;
        spoil(c);
        EXPECT_EQ(tunnel_fields::invalidOnlineConfigField(c), field);
    }
}

TEST(WireGuardKeys, DerivationMatchesTheRfcVectorsAndPairsAreClamped) {
    const QByteArray alice = QByteArray::fromBase64(kRfcAlicePrivateBase64);
    EXPECT_EQ(x25519PublicKey(alice)->toBase64(), QByteArray(kRfcAlicePublicBase64));
    const QByteArray bob = QByteArray::fromBase64(kRfcBobPrivateBase64);
    EXPECT_EQ(x25519PublicKey(bob)->toBase64(), QByteArray(kRfcBobPublicBase64));
    // One byte short of the 32 a key needs: the result is empty instead of a key from padded
    // input.
    EXPECT_FALSE(x25519PublicKey(QByteArray(31, 'a')));

    const WireGuardKeyPair a = generateWireGuardKeyPair();
    const WireGuardKeyPair b = generateWireGuardKeyPair();
    EXPECT_NE(a.privateKey, b.privateKey);
    const QByteArray raw = QByteArray::fromBase64(a.privateKey.toLatin1());
    // Must hold before the last byte is read below, so it ends the test on failure.
    ASSERT_EQ(raw.size(), 32);
    // Clamping as X25519 asks for it: the low three bits of the first byte are zero, and of the
    // top two bits of the last byte only the lower is set, so masking with 0xc0 leaves 0x40.
    EXPECT_EQ(static_cast<unsigned char>(raw[0]) & 7, 0);
    EXPECT_EQ(static_cast<unsigned char>(raw[31]) & 0xc0, 0x40);
    EXPECT_TRUE(tunnel_fields::isWireGuardKey(a.publicKey));
}

TEST(WireGuardKeys, PublicKeyAgreesWithWgTool) {
    const QString wg = QStandardPaths::findExecutable(QStringLiteral("wg"));
    // The tool is optional on a build machine, so its absence skips the comparison instead of
    // failing it.
    if (wg.isEmpty()) GTEST_SKIP() << "wireguard-tools not installed";
    const WireGuardKeyPair pair = generateWireGuardKeyPair();
    QProcess p;
    p.start(wg, {QStringLiteral("pubkey")});
    p.write(pair.privateKey.toLatin1() + '\n');
    // wg pubkey reads its input to the end, so without closing the channel it could wait for more
    // until the timeout.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    // The tool ends its output with a newline, which is trimmed before comparing.
    EXPECT_EQ(QString::fromLatin1(p.readAllStandardOutput()).trimmed(), pair.publicKey);
}

}  // namespace
