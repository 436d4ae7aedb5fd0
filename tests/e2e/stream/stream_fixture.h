#pragma once

#include "fake_manager.h"
#include "held_stream.h"
#include "pump.h"

#include "shared/net/stream/manager_stream_transport.h"
#include "shared/net/stream/resilient_grpc_stream.h"

#include "kit/clock.h"

#include "manager/v25/client.pb.h"

#include <QCoreApplication>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace streamtest {

namespace pb = manager::v25::client;
using fake::FakeManager;
using fake::HeldStream;

// Runs the event loop until `done`; the cap only keeps a broken test from hanging.
inline bool pumpUntil(const std::function<bool()>& done, int capMs = 15000) { return dorotest::pumpUntil(done, capMs); }

// Lets queued completions run without moving the fake clock.
inline void settle(int rounds = 20) { dorotest::settle(rounds, {.maxMs = 5}); }

inline std::shared_ptr<pb::Connection_Stream> message(pb::Connection_Stream::Action action,
                                                      std::int64_t timestamp = 0) {
    auto m = std::make_shared<pb::Connection_Stream>();
    m->set_action(action);
    if (timestamp != 0) m->set_timestamp(timestamp);
    return m;
}

inline std::shared_ptr<pb::Connection_Stream> setupMessage(const std::string& endpoint = "203.0.113.7:51820",
                                                           std::int64_t timestamp = 1700000000) {
    auto m = message(pb::Connection_Stream::ACTION_CONNECT, timestamp);
    auto* c = m->mutable_online_config();
    c->set_service_endpoint(endpoint);
    c->set_network_id("net-1");
    c->set_service_node_id("node-1");
    c->set_probe_port(7000);
    c->mutable_wireguard()->set_service_virtual_ip("10.8.0.1");
    return m;
}

// The fake manager on loopback, its control stream held open, and a fake clock.
class StreamFixture : public ::testing::Test, public ControlStreamTarget {
protected:
    void SetUp() override {
        kit::Clock::setInstance(&clock);
        ASSERT_TRUE(manager.start());
        held = std::make_shared<HeldStream>();
        manager.setReply("ClientConnectTunnel", FakeManager::Reply::holdOpen(held));
    }
    void TearDown() override {
        settle();
        kit::Clock::setInstance(nullptr);
    }

    Endpoint endpoint() const override { return {QStringLiteral("127.0.0.1"), manager.port(), false}; }
    ControlStreamRequest request() const override {
        ControlStreamRequest r;
        r.accessToken = token;
        r.networkId = QStringLiteral("net-1");
        return r;
    }

    // Waits until the manager has received `n` stream calls in all.
    bool waitForCalls(int n) {
        return pumpUntil([&] { return held->callCount() >= n; });
    }
    // Moves the fake clock, letting the event loop run around it.
    void advance(qint64 ms) {
        settle();
        clock.advance(ms);
        settle();
    }

    kit::FakeClock clock;
    FakeManager manager;
    std::shared_ptr<HeldStream> held;
    QString token = QStringLiteral("access-1");
};

}  // namespace streamtest
