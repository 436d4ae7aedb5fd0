#include "shared/net/net_services.h"
#include "shared/net/services/virtual_network_service.h"

#include "tunnel_test_keys.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "kit/clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// The last connection's address matters to the routes, because the manager has to stay reachable
// outside the tunnel. The default lies in none of the routed ranges used here.
class FixedManager : public net::ConnectionMemory {
public:
    QString address = QStringLiteral("198.51.100.9:7926");
    std::optional<bool> useTls(const QString&) const override { return std::nullopt; }
    void setUseTls(const QString&, bool) override {}
    QString lastConnection() const override { return address; }
};

// Builds a message that is complete for WireGuard, so that a test has to change only the field it
// is about.
ControlStreamMessage stream(const char* endpoint, const char* client, std::vector<const char*> cidrs) {
    ControlStreamMessage s;
    OnlineConfig& c = s.onlineConfig.emplace();
    c.serviceEndpoint = QString::fromUtf8(endpoint);
    c.encryption = QStringLiteral("wireguard");
    c.wireguard.servicePublicKey = QString::fromLatin1(kRfcBobPublicBase64);
    c.wireguard.serviceVirtualIp = QStringLiteral("10.7.0.1");
    c.wireguard.clientVirtualIp = QString::fromUtf8(client);
    for (const char* cidr : cidrs) c.proxyCidrs << QString::fromUtf8(cidr);
    return s;
}

// Runs the apply step; an error is caught inside the coroutine and returned.
std::optional<QString> apply(VirtualNetworkService& service, const ControlStreamMessage& s) {
    std::optional<QString> error;
    // The lambda captures by reference, which holds because waitFor runs the coroutine to its end
    // before this function returns.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await service.processOnlineConfig(s);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }());
    return error;
}

// The order of the members is needed: the host and the service are built on the hub, and the
// service also takes the model and the manager.
struct Rig {
    engine::MessengerHub hub;
    engine::MethodChannel host{hub.nativeSide(), QStringLiteral("traffic_obfuscation")};
    QList<QVariantMap> starts;
    VirtualNetwork model;
    FixedManager manager;
    VirtualNetworkService service{model, manager, kit::Clock::instance(), {}, hub.appSide()};

    Rig() {
        host.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
            if (call.method == QLatin1String("startObfuscation")) starts << call.arguments.toMap();
            // Each call is answered with an error, start requests included, so the relay never
            // comes up in these tests and a connect has to cope with that.
            result.error(QStringLiteral("ELEVATION_CANCELLED"), QStringLiteral("declined"));
        });
    }
};

TEST(OnlineConfig, AllowedIpsServingNetworksAndText) {
    Rig rig;
    rig.manager.address = QStringLiteral("192.168.7.7:7926");  // the manager stays outside the tunnel
    ControlStreamMessage s = stream("203.0.113.5:51820", "172.16.3.2", {"192.168.7.4/30"});
    s.onlineConfig->dns << QStringLiteral("1.1.1.1");
    ASSERT_EQ(apply(rig.service, s), std::nullopt);
    EXPECT_EQ(rig.model.allowedIPs, QStringLiteral("10.7.0.1/32,172.16.0.0/16,192.168.7.4/31,192.168.7.6/32"));
    // The text of serving networks keeps the /30 whole; only the tunnel's routes are cut round the
    // manager.
    EXPECT_EQ(rig.model.servingNetworks(), QStringLiteral("10.7.0.1/32,172.16.0.0/16,192.168.7.4/30"));
    EXPECT_EQ(rig.model.endpoint, QStringLiteral("203.0.113.5:51820"));
    EXPECT_EQ(rig.model.serverIp, QStringLiteral("203.0.113.5"));
    EXPECT_EQ(rig.model.dnsLine, QStringLiteral("DNS = 1.1.1.1\n"));
    EXPECT_TRUE(rig.starts.isEmpty());
    rig.model.clientPrivateKey = QString::fromLatin1(kRfcAlicePrivateBase64);
    EXPECT_TRUE(rig.model.generateWireGuardConfig().contains(QStringLiteral("        Address = 172.16.3.2/16\n")));
}

TEST(OnlineConfig, ObfuscationOnlyForWireGuardAndItsFailureDoesNotStopTheConnect) {
    Rig rig;
    ControlStreamMessage s = stream("203.0.113.5:51820", "10.7.3.2", {"192.168.0.0/16"});
    s.onlineConfig->obfuscation = true;
    s.onlineConfig->encryption = QStringLiteral("gm");
    ASSERT_EQ(apply(rig.service, s), std::nullopt);
    EXPECT_EQ(rig.model.endpoint, QStringLiteral("203.0.113.5:51820"));

    s.onlineConfig->encryption = QStringLiteral("wireguard");
    ASSERT_EQ(apply(rig.service, s), std::nullopt);
    // The tunnel now points at the local relay, while the real server address is kept for the
    // relay's start request below.
    EXPECT_EQ(rig.model.endpoint, QStringLiteral("127.0.0.1:50001"));
    EXPECT_EQ(rig.model.allowedIPs, QStringLiteral("10.7.0.1/32,10.7.0.0/16,192.168.0.0/16"));
    // The relay starts when the tunnel is about to come up, not with the configuration (the
    // connect's cleanup of an earlier tunnel would stop it again).
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(rig.starts.isEmpty());
    // The host declines this request, yet the call returns without throwing, so a failed relay
    // does not end the connect.
    QCoro::waitFor(rig.service.startConfiguredObfuscation());
    ASSERT_EQ(rig.starts.size(), 1);
    EXPECT_EQ(rig.starts[0].value(QStringLiteral("endpoint")).toString(), QStringLiteral("203.0.113.5:51820"));

    // A later configuration without obfuscation starts no relay.
    s.onlineConfig->obfuscation = false;
    ASSERT_EQ(apply(rig.service, s), std::nullopt);
    QCoro::waitFor(rig.service.startConfiguredObfuscation());
    EXPECT_EQ(rig.starts.size(), 1);
}

TEST(OnlineConfig, BadFieldsAndRoutesFailTheApplyStep) {
    Rig rig;
    // A good configuration goes first, so that there are routes to compare with after the refused
    // one.
    ASSERT_EQ(apply(rig.service, stream("203.0.113.5:51820", "10.7.3.2", {"192.168.0.0/16"})), std::nullopt);
    const QString before = rig.model.allowedIPs;

    // The line break would let the endpoint add a line of its own to the generated configuration
    // text. The error names the field but does not repeat its value.
    const auto bad = apply(rig.service, stream("203.0.113.5:51820\nPostUp=x", "10.7.3.2", {"10.0.0.0/8"}));
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->contains(QStringLiteral("serviceEndpoint")));
    EXPECT_FALSE(bad->contains(QStringLiteral("PostUp")));
    EXPECT_EQ(rig.model.allowedIPs, before);  // nothing of the refused configuration was applied

    // Without a routed network the apply step fails, even though the server and client addresses
    // would still give routes.
    EXPECT_TRUE(apply(rig.service, stream("203.0.113.5:51820", "10.7.3.2", {})));  // no routed network
}

}  // namespace
