// The platform's connectivity monitor under the network watch, in a network namespace whose links
// go up and down.
#include "netns_rig.h"
#include "pump.h"

#include "shared/common/utils/network_watch.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace {

using netns::NetnsRig;

void pumpFor(int ms) {
    dorotest::pumpUntil([] { return false; }, ms);
}

class ConnectivityNetns : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!netns::available(&why)) {
            // Without root or a tun device the rig cannot exist; as root it must.
            if (why.contains(QLatin1String("root")) || why.contains(QLatin1String("/dev/net/tun")))
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        rig = std::make_unique<NetnsRig>();
        ASSERT_TRUE(rig->ok()) << rig->error().toStdString();
        scope = std::make_unique<NetnsRig::ClientScope>(*rig);
        ASSERT_TRUE(scope->ok());
        watch = std::make_unique<NetworkWatch>(createConnectivityMonitor());
        sub = watch->onRealNetworkChanged([this](const LinkSet& s) { events << s; });
        pumpFor(200);
    }

    void TearDown() override {
        sub.cancel();
        watch.reset();
        scope.reset();
        rig.reset();
    }

    void ip(const QStringList& args) {
        const netns::Run r = rig->runInClient(netns::program(QStringLiteral("ip")), args);
        ASSERT_TRUE(r.ok()) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    // Waits until `count` events arrived, then as long again as the settle time twice, so that a
    // late extra event would be seen.
    void waitForEvents(int count) {
        dorotest::pumpUntil([&] { return events.size() >= count; }, 5000);
        pumpFor(3 * NetworkWatch::kSettleMs);
    }
    bool hasRealNetwork() { return QCoro::waitFor(watch->hasRealNetwork()); }

    std::unique_ptr<NetnsRig> rig;
    std::unique_ptr<NetnsRig::ClientScope> scope;
    std::unique_ptr<NetworkWatch> watch;
    kit::Subscription sub;
    QList<LinkSet> events;
};

TEST_F(ConnectivityNetns, OneEventPerLinkChangeAndOurTunnelNeverCounts) {
    const QString veth = rig->clientVeth();
    ASSERT_TRUE(hasRealNetwork());  // the veth link is up

    ip({QStringLiteral("link"), QStringLiteral("set"), veth, QStringLiteral("down")});
    waitForEvents(0);
    EXPECT_FALSE(hasRealNetwork());
    EXPECT_TRUE(events.isEmpty());  // losing every link is never announced

    // Our tunnel's interface up and running is no real network, and no event.
    // A veth pair both of whose ends are up: the interface is up and running.
    const QString peer = QStringLiteral("dp") + rig->id();
    ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("doro_client"), QStringLiteral("type"),
        QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), peer, QStringLiteral("netns"),
        rig->serverNs()});
    ASSERT_TRUE(rig->runInServer(netns::program(QStringLiteral("ip")),
                                 {QStringLiteral("link"), QStringLiteral("set"), peer, QStringLiteral("up")})
                    .ok());
    ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("doro_client"), QStringLiteral("up")});
    waitForEvents(0);
    EXPECT_FALSE(hasRealNetwork());
    EXPECT_TRUE(events.isEmpty());

    ip({QStringLiteral("link"), QStringLiteral("set"), veth, QStringLiteral("up")});
    waitForEvents(1);
    EXPECT_EQ(events, (QList<LinkSet>{{LinkType::ethernet}}));
    EXPECT_TRUE(hasRealNetwork());

    // Our tunnel going away while the real link stays: nothing to announce.
    ip({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("doro_client")});
    waitForEvents(1);
    EXPECT_EQ(events.size(), 1);

    // Down and up again: one event for the link's return.
    ip({QStringLiteral("link"), QStringLiteral("set"), veth, QStringLiteral("down")});
    waitForEvents(1);
    ip({QStringLiteral("link"), QStringLiteral("set"), veth, QStringLiteral("up")});
    waitForEvents(2);
    EXPECT_EQ(events, (QList<LinkSet>{{LinkType::ethernet}, {LinkType::ethernet}}));
}

// Containers' links with every way out down: a bridge and the veth port a container's end hangs
// on are no real network.
TEST_F(ConnectivityNetns, ABridgeAndItsVirtualPortsAreNoRealNetwork) {
    const QString veth = rig->clientVeth();
    ip({QStringLiteral("link"), QStringLiteral("set"), veth, QStringLiteral("down")});
    const QString bridge = QStringLiteral("db") + rig->id();
    const QString port = QStringLiteral("dv") + rig->id();
    const QString guest = QStringLiteral("dg") + rig->id();
    ip({QStringLiteral("link"), QStringLiteral("add"), bridge, QStringLiteral("type"), QStringLiteral("bridge")});
    ip({QStringLiteral("link"), QStringLiteral("add"), port, QStringLiteral("type"), QStringLiteral("veth"),
        QStringLiteral("peer"), QStringLiteral("name"), guest, QStringLiteral("netns"), rig->serverNs()});
    ASSERT_TRUE(rig->runInServer(netns::program(QStringLiteral("ip")),
                                 {QStringLiteral("link"), QStringLiteral("set"), guest, QStringLiteral("up")})
                    .ok());
    ip({QStringLiteral("link"), QStringLiteral("set"), port, QStringLiteral("master"), bridge});
    ip({QStringLiteral("link"), QStringLiteral("set"), port, QStringLiteral("up")});
    ip({QStringLiteral("link"), QStringLiteral("set"), bridge, QStringLiteral("up")});
    waitForEvents(0);
    EXPECT_FALSE(hasRealNetwork());
    EXPECT_TRUE(events.isEmpty());

    // A veth that is no bridge's port (a container's own way out) is one.
    ip({QStringLiteral("link"), QStringLiteral("set"), veth, QStringLiteral("up")});
    waitForEvents(1);
    EXPECT_TRUE(hasRealNetwork());
    ip({QStringLiteral("link"), QStringLiteral("del"), port});
    ip({QStringLiteral("link"), QStringLiteral("del"), bridge});
}

}  // namespace
