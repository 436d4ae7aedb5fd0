// Quitting cancels every call in flight and waits for their completions (a process-wide step,
// hence its own binary).
#include "fake_manager.h"

#include "shared/net/doro_client_stub.h"
#include "shared/net/grpc_channel.h"
#include "shared/net/manager_wire.h"
#include "shared/net/wire/grpc_wire.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace pb = manager::v25::client;

namespace {

TEST(ManagerWireShutdown, CancelsAndDrainsCallsInFlight) {
    fake::FakeManager manager;
    ASSERT_TRUE(manager.start());
    manager.setReply("Ping", fake::FakeManager::Reply::ok().after(std::chrono::milliseconds(5000)));
    auto channel = QCoro::waitFor(net::GrpcChannelFactory::createChannel("127.0.0.1", manager.port(), false));
    net::DoroClientStub stub(channel);
    std::vector<QCoro::Task<pb::Empty>> calls;
    for (int i = 0; i < 5; ++i) calls.push_back(stub.ping(pb::Empty(), {}));
    QElapsedTimer t;
    t.start();
    while (channel->callCount() < 5 && t.elapsed() < 2000) QCoreApplication::processEvents();
    ASSERT_EQ(channel->callCount(), 5);

    t.restart();
    net::ManagerWire::shutdownAll(std::chrono::milliseconds(3000));
    EXPECT_TRUE(net::wire::grpcLibrary().isShutDown());
    EXPECT_EQ(channel->callCount(), 0);
    // The awaiting coroutines are not resumed any more: the process is ending.
    calls.clear();
}

}  // namespace
