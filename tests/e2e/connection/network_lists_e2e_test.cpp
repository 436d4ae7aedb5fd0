/*
 * Loads network and node lists through the service against a scripted backend and checks what
 * stays in the model, the node cache and the refresh times. One fixture service shares its model
 * and cache with the tests. A test first sets the reply for a named call, then blocks until the
 * coroutine ends. A reply stays in force until it is replaced, so a step that needs another
 * outcome must set its own.
 */
#include "repos_fixture.h"

#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/models/device_model.h"
#include "shared/net/services/virtual_network_service.h"

#include "kit/clock.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

using namespace repostest;

pb::Network::Info network(const char* id, const char* tunnel, const char* encryption, bool obfuscation) {
    pb::Network::Info n;
    n.set_id(id);
    n.set_name(id);
    n.set_tunnel_type(tunnel);
    n.set_encryption(encryption);
    n.set_obfuscation(obfuscation);
    n.set_available_node_count(1);
    return n;
}

class NetworkLists : public ReposFixture {
protected:
    // Model and cache are declared before the service that is built on them. Members are destroyed
    // in reverse order, so the service goes first.
    VirtualNetwork model;
    NetworkNodeMemoryCache cache{kit::Clock::instance()};
    std::unique_ptr<VirtualNetworkService> owned;
    VirtualNetworkService* service = nullptr;

    void SetUp() override {
        ReposFixture::SetUp();
        owned = std::make_unique<VirtualNetworkService>(model, fake, kit::Clock::instance(),
                                                        VirtualNetworkLists{users.get(), &cache, &fake});
        service = owned.get();
    }

    // Gives the exception text of a node list load, or no value when it succeeded. The catch sits
    // inside the coroutine and writes to a local outside it, which stays valid because waitFor
    // blocks until the end. Check for the presence of a value: an exception with an empty text is
    // still a failure.
    std::optional<QString> nodesError(const QString& id) {
        std::optional<QString> error;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await service->getServiceNodeList(id, 0, std::chrono::milliseconds(5000));
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }());
        return error;
    }
};

TEST_F(NetworkLists, KeepsServedNetworksAndReplacesNothingForAnEqualList) {
    auto list = std::make_shared<pb::Network::List>();
    *list->add_network() = network("keep", "wireguard", "wireguard", false);
    *list->add_network() = network("obfuscated", "wireguard", "wireguard", true);
    *list->add_network() = network("ssh", "ssh", "wireguard", false);
    *list->add_network() = network("gm", "wireguard", "gm", false);
    manager->setReply("ClientListNetworks", FakeManager::Reply::ok(list));
    // Without this entry the check for an empty cache below would pass on its own.
    cache.saveNetworkNodes(QStringLiteral("gone"), {});

    int notifications = 0;
    kit::Subscription sub = model.networks.listen([&](const auto&) { ++notifications; });
    EXPECT_EQ(QCoro::waitFor(service->getNetworkList()), NetworkListLoadResult::success);
    ASSERT_EQ(model.networks.size(), 1);
    EXPECT_EQ(model.networks.at(0).id, "keep");
    EXPECT_TRUE(cache.getCachedNetworkIds().isEmpty());  // networks no longer listed leave the cache
    const qint64 first = service->networkListRefreshedAtMs();
    EXPECT_GT(first, 0);

    // The same reply again: the load succeeds, but listeners hear nothing because the resulting
    // list is equal.
    EXPECT_EQ(QCoro::waitFor(service->getNetworkList()), NetworkListLoadResult::success);
    EXPECT_EQ(notifications, 1);
    // Not strictly greater, since both loads can fall in the same millisecond.
    EXPECT_GE(service->networkListRefreshedAtMs(), first);

    manager->setReply("ClientListNetworks", FakeManager::Reply::error(grpc::StatusCode::INTERNAL, "boom"));
    EXPECT_EQ(QCoro::waitFor(service->getNetworkList()), NetworkListLoadResult::failure);
    EXPECT_EQ(model.networks.size(), 1);  // the previous list stays
}

// Each network-list call, answered or failed, is followed by a fresh read of this device's
// identity; a load that never calls (signed out) reads nothing.
TEST_F(NetworkLists, EveryLoadRefreshesThisDevicesInformation) {
    int reads = 0;
    DeviceModel device([&reads] {
        ++reads;
        DevicePlatformResult r;
        r.ok = true;
        r.details.deviceId = QStringLiteral("device-%1").arg(reads);
        r.details.computerName = QStringLiteral("desk");
        return r;
    });
    // The fixture's service has no device model, so this test builds a second one over the same
    // model and cache.
    VirtualNetworkService withDevice(model, fake, kit::Clock::instance(),
                                     VirtualNetworkLists{users.get(), &cache, &fake, &device});

    manager->setReply("ClientListNetworks", FakeManager::Reply::ok(std::make_shared<pb::Network::List>()));
    EXPECT_EQ(QCoro::waitFor(withDevice.getNetworkList()), NetworkListLoadResult::success);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(device.deviceName, "desk");
    manager->setReply("ClientListNetworks", FakeManager::Reply::error(grpc::StatusCode::INTERNAL, "boom"));
    EXPECT_EQ(QCoro::waitFor(withDevice.getNetworkList()), NetworkListLoadResult::failure);
    EXPECT_EQ(reads, 2);

    app.accessToken.clear();
    EXPECT_EQ(QCoro::waitFor(withDevice.getNetworkList()), NetworkListLoadResult::aborted);
    EXPECT_EQ(reads, 2);
}

TEST_F(NetworkLists, NodeListsAreCachedAndFailuresReachTheCaller) {
    auto nodes = std::make_shared<pb::ServiceNode::List>();
    nodes->add_service_nodes()->set_id("n1");
    manager->setReply("ClientListServiceNodes", FakeManager::Reply::ok(nodes));
    EXPECT_EQ(nodesError(QStringLiteral("net-1")), std::nullopt);
    ASSERT_TRUE(cache.getNetworkNodes(QStringLiteral("net-1")));
    EXPECT_GT(service->serviceNodeListRefreshedAtMs(QStringLiteral("net-1")), 0);

    // net-2 has never loaded, so its refresh time must still be zero, while the failure leaves the
    // entry of net-1 alone.
    manager->setReply("ClientListServiceNodes", FakeManager::Reply::error(grpc::StatusCode::INTERNAL, "boom"));
    EXPECT_TRUE(nodesError(QStringLiteral("net-2")));
    EXPECT_EQ(service->serviceNodeListRefreshedAtMs(QStringLiteral("net-2")), 0);
    EXPECT_TRUE(cache.getNetworkNodes(QStringLiteral("net-1")));  // the last good list still serves
}

TEST_F(NetworkLists, WithoutATokenNothingIsAsked) {
    fake.updateTokens({}, {});
    EXPECT_EQ(QCoro::waitFor(service->getNetworkList()), NetworkListLoadResult::aborted);
    // The count shows that the load gives up before the call, not after a refused one.
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 0);
}

}  // namespace
