/*
 * Runs a VpnConnectionController with fakes at its edges: a scripted manager, a link monitor and a
 * VPN service that answer from fields, toasts that are recorded, and a clock moved by hand. SetUp
 * builds the parts before the controller that points at them and settles, so a test begins after
 * init() has run. Tests script replies with the message builders, start coroutines with begin()
 * and pump the event loop until the answer lands. TearDown removes the controller first and the
 * clock and base fixture last.
 */
#pragma once

#include "pump.h"
#include "service_fakes.h"

#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/network_watch.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/modules/connection/vpn_service.h"
#include "shared/net/repositories/network_mapping.h"
#include "shared/net/services/virtual_network_service.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/translations.h"

#include <memory>
#include <optional>

namespace conntest {

using namespace repostest;
using Reply = FakeManager::Reply;
using doro::UserLoginStorage;

// Link types from a field; a held check waits until the test releases it.
class FakeMonitor : public ConnectivityMonitor {
public:
    QList<LinkType> links{LinkType::ethernet};
    // While empty, checks answer at once. Filled before a check, it delays the answer until the
    // test completes it.
    std::optional<kit::Completer<>> hold;
    int checks = 0;
    QCoro::Task<QList<LinkType>> checkConnectivity() override {
        // Counted before the wait, so a held check already shows in the count. The links are read
        // after it, so a change made meanwhile is in the answer.
        ++checks;
        if (hold) co_await *hold;
        // A copy: this compiler moves from a member named in co_return.
        const QList<LinkType> answer = links;
        co_return answer;
    }
    bool startWatching() override { return true; }
    void change(QList<LinkType> next) {
        // Stored before the signal, so a listener that reacts by checking again gets the new
        // links.
        links = next;
        emit changed(next);
    }
};

struct Toast {
    QString text;
    bool error = false;
    std::optional<double> margin;
    // Compares text, error flag and margin, so an expected toast has to carry the right margin
    // too.
    bool operator==(const Toast&) const = default;
};

class RecordingToasts : public ConnectionToasts {
public:
    QList<Toast> shown;
    void showNormal(const QString& text, std::optional<double> margin) override { shown.append({text, false, margin}); }
    void showError(const QString& text, std::optional<double> margin) override { shown.append({text, true, margin}); }
    // Leaves out the error flag and the margin, for tests that care about the wording and number
    // of toasts.
    QStringList texts() const {
        QStringList out;
        for (const Toast& t : shown) out << t.text;
        return out;
    }
};

// The platform service as the controller calls it: records the calls, answers from a field.
class FakeVpn : public VpnService {
public:
    int starts = 0;
    int stops = 0;
    bool startAnswer = true;
    QCoro::Task<bool> start(bool, bool userIntent) override {
        ++starts;
        lastUserIntent = userIntent;
        co_return startAnswer;
    }
    QCoro::Task<> stop(bool, bool userIntent) override {
        ++stops;
        lastUserIntent = userIntent;
        co_return;
    }
    void onGrpcStreamReconnecting(std::exception_ptr) override {}
    void onGrpcStreamRecovered() override {}
    QCoro::Task<bool> prepareUnhealthyPortReport() override { co_return false; }
    QCoro::Task<> handleUnhealthyPortReported() override { co_return; }
    void cancelUnhealthyPortReport(bool) override {}
    QCoro::Task<DesktopNodeSwitchResult> switchNode(bool, QString, QString) override { co_return {}; }
    QCoro::Task<> onSystemResume() override { co_return; }
    void forgetConnectedSince() override { sessionValue.connectedSinceMs = 0; }
    const ConnectionSession& session() const override { return sessionValue; }
    // Drops the listener and returns an empty subscription: a changed sessionValue is seen only by
    // a caller that asks session() again.
    kit::Subscription listenSession(std::function<void(const ConnectionSession&)>) override { return {}; }
    // Shared by start and stop, so it holds the intent of whichever ran last.
    bool lastUserIntent = false;
    ConnectionSession sessionValue;
};

// The node count is just the number that the list reports. It is not tied to a nodeList reply, so
// a test can let the two disagree.
inline NetworkInfo network(const QString& id, const QString& name, int nodes) {
    NetworkInfo n;
    n.id = id;
    n.name = name;
    n.tunnelType = QStringLiteral("wireguard");
    n.encryption = QStringLiteral("wireguard");
    n.availableNodeCount = nodes;
    return n;
}

inline ServiceNodeInfo node(const QString& id, const QString& name) {
    ServiceNodeInfo n;
    n.id = id;
    n.name = name;
    return n;
}

// Goes through the repository's own mapping, so tests write NetworkInfo values and the reply has
// the message form.
inline std::shared_ptr<pb::Network::List> networkList(const QList<NetworkInfo>& networks) {
    auto list = std::make_shared<pb::Network::List>();
    for (const auto& n : networks) *list->add_network() = net::toMessage(n);
    return list;
}

inline std::shared_ptr<pb::ServiceNode::List> nodeList(const QList<ServiceNodeInfo>& nodes) {
    auto list = std::make_shared<pb::ServiceNode::List>();
    for (const auto& n : nodes) *list->add_service_nodes() = net::toMessage(n);
    return list;
}

template <class T>
QStringList idsOf(const QList<T>& list) {
    QStringList out;
    for (const T& e : list) out << e.id;
    return out;
}

// The controller on a joined fake manager, a real store, the real list service and node cache, a
// fake link monitor and a FakeClock for every timer of the controller.
class ControllerFixture : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        kit::Translations::instance().setLocale(QLocale(QLocale::English));
        // Installed before the watch and the controller are built, so that their timers run on the
        // fake clock from the start.
        kit::Clock::setInstance(&clock);
        networks = std::make_unique<VirtualNetworkService>(vn, fake, VirtualNetworkLists{users.get(), &cache, &fake});
        // The watch takes over the monitor; the raw pointer stays valid for the tests until the
        // watch is reset.
        watch = std::make_unique<NetworkWatch>(std::unique_ptr<ConnectivityMonitor>(monitor));
        registry.put<VpnService>(vpn);
        // Holds plain pointers, so what they point at must outlive the controller.
        VpnConnectionControllerPorts ports;
        ports.model = &vn;
        ports.networks = networks.get();
        ports.cache = &cache;
        ports.user = model.get();
        ports.users = userService.get();
        ports.grpc = client.get();
        ports.tokens = &fake;
        ports.watch = watch.get();
        ports.toasts = &toasts;
        ports.registry = &registry;
        controller = std::make_unique<VpnConnectionController>(ports);
        controller->init();
        manager->setReply("UserGet", Reply::ok(user("alice")));
        // Lets work started by init() finish, so that it does not mix with the test's own steps.
        settle();
    }

    void TearDown() override {
        if (HasFailure() && qEnvironmentVariableIsSet("DORO_TEST_DUMP_LOG"))
            for (const QString& line : allLog) fprintf(stderr, "%s\n", qPrintable(line));
        // The controller goes before the parts it points at. The settle below lets leftover
        // coroutines end while the fake clock is still installed; after that the clock must be
        // taken out, as it dies with the fixture.
        controller.reset();
        registry.reset();
        watch.reset();
        networks.reset();
        settle();
        kit::Clock::setInstance(nullptr);
        ServicesFixture::TearDown();
    }

    static void settle() { dorotest::settle(10); }

    // Starts `task` and hands back where its answer lands.
    template <class T>
    std::shared_ptr<std::optional<T>> begin(QCoro::Task<T> task) {
        // Shared with the coroutine, so the slot lives on even if the test drops it. Empty means
        // that the task is still running.
        auto out = std::make_shared<std::optional<T>>();
        // The lambda captures nothing and takes both values as parameters: parameters live in the
        // coroutine's frame, while captures would be gone with the temporary lambda at the first
        // suspension.
        kit::spawn([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> { *o = co_await t; }(
                                                                                 std::move(task), out));
        return out;
    }
    // Without a value to hand back, the flag itself tells that the task has ended.
    std::shared_ptr<bool> begin(QCoro::Task<> task) {
        auto out = std::make_shared<bool>(false);
        kit::spawn([](QCoro::Task<> t, std::shared_ptr<bool> o) -> QCoro::Task<> {
            co_await t;
            *o = true;
        }(std::move(task), out));
        return out;
    }

    // Runs the event loop (real time: the manager's answers) until `done`.
    static void pumpUntil(const std::function<bool()>& done) { ServicesFixture::pumpUntil(done); }

    bool connectNow() {
        auto answer = begin(controller->userConnect());
        pumpUntil([&] { return answer->has_value(); });
        // An answer that has not landed reads as a refused connect.
        return answer->value_or(false);
    }

    // A selected network "net-1" with the nodes the manager lists.
    void selectNetwork(const QList<ServiceNodeInfo>& nodes, int available = 1) {
        // The replies stay set after the selection, so a later refresh sees the same network and
        // nodes until the test replaces them.
        manager->setReply("ClientListNetworks", Reply::ok(networkList({network("net-1", "Office", available)})));
        manager->setReply("ClientListServiceNodes", Reply::ok(nodeList(nodes)));
        QCoro::waitFor(controller->changeNetwork(network("net-1", "Office", available)));
    }

    kit::FakeClock clock;
    VirtualNetwork vn;
    NetworkNodeMemoryCache cache;
    std::unique_ptr<VirtualNetworkService> networks;
    FakeMonitor* monitor = new FakeMonitor;
    std::unique_ptr<NetworkWatch> watch;
    std::shared_ptr<FakeVpn> vpn = std::make_shared<FakeVpn>();
    kit::Deps registry;
    RecordingToasts toasts;
    std::unique_ptr<VpnConnectionController> controller;
};

}  // namespace conntest
