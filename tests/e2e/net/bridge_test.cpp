/*
 * Checks how gRPC calls are carried over to the Qt thread, using a real channel to a fake manager
 * on 127.0.0.1. Unary calls are awaited as coroutines; streams report through handlers tied to a
 * receiver object. Those handlers run from the event loop, so stream tests process events until
 * the final status arrives or a time limit passes. Every test gets its own manager, channel and
 * stub.
 */
#include "net_fixture.h"

#include "shared/net/doro_client_stub.h"

#include <QObject>
#include <QThread>

#include <thread>

using namespace nettest;

namespace {

// The manager is released with the fixture object itself, after TearDown, so it is still running
// while the stub and channel are let go.
class BridgeTest : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        manager = startManager();
        channel = QCoro::waitFor(net::GrpcChannelFactory::createChannel("127.0.0.1", manager->port(), false));
        stub = std::make_unique<net::DoroClientStub>(channel);
    }
    void TearDown() override {
        // The stub was built on the channel, so it is released first.
        stub.reset();
        channel.reset();
        NetFixture::TearDown();
    }

    static std::shared_ptr<pb::File> chunk(const std::string& data) {
        auto f = std::make_shared<pb::File>();
        f->set_chunk(data);
        return f;
    }

    std::unique_ptr<FakeManager> manager;
    std::shared_ptr<net::ManagedChannel> channel;
    std::unique_ptr<net::DoroClientStub> stub;
};

TEST_F(BridgeTest, UnaryCallResumesOnTheQtThread) {
    // The lambda is kept in a variable because its coroutine still reads the captured this from it
    // after resuming. Called as a temporary, it could be gone by then.
    auto check = [this]() -> QCoro::Task<bool> {
        co_await stub->ping(pb::Empty(), {});
        co_return QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    EXPECT_TRUE(QCoro::waitFor(check()));
}

TEST_F(BridgeTest, ServerStreamDeliversEveryMessageInOrderOnTheQtThread) {
    FakeManager::Reply r;
    for (int i = 0; i < 50; ++i) r.stream.push_back(chunk("part-" + std::to_string(i)));
    manager->setReply("DownloadFile", r);

    QObject receiver;
    std::vector<std::string> got;
    bool onQtThread = true;
    std::optional<grpc::Status> done;
    pb::File::DownloadReq req;
    req.set_file_id("f1");
    net::CallOptions options;
    options.timeout = std::chrono::seconds(10);
    options.metadata = {{"authorization", "access-1"}};
    // The first handler takes each message, the second the closing status. Both capture locals by
    // reference, so the test must not leave before the stream has ended.
    auto call = stub->downloadFile(req, options, &receiver,
                                   {[&](pb::File f) {
                                        // Combined with &=, so a single message on the wrong
                                        // thread leaves the flag false however many follow.
                                        onQtThread &= QThread::currentThread() == receiver.thread();
                                        got.push_back(f.chunk());
                                    },
                                    [&](grpc::Status s) { done = s; }});
    // The limit of 5 seconds turns a lost final status into a failed check instead of a hang.
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->ok());
    ASSERT_EQ(got.size(), 50u);
    EXPECT_EQ(got.front(), "part-0");
    EXPECT_EQ(got.back(), "part-49");
    EXPECT_TRUE(onQtThread);
    EXPECT_EQ(metadataValue(manager->calls("DownloadFile")[0], "authorization"), "access-1");
}

TEST_F(BridgeTest, CancelledStreamEndsAndGoneReceiverGetsNothing) {
    FakeManager::Reply r;
    r.stream.push_back(chunk("x"));
    // The answer is held back for 3 seconds while the wait below ends after 2, so only the cancel
    // can bring the final status in time.
    r.delay = std::chrono::milliseconds(3000);
    manager->setReply("DownloadFile", r);

    QObject receiver;
    std::optional<grpc::Status> done;
    auto call =
        stub->downloadFile(pb::File::DownloadReq(), {}, &receiver, {nullptr, [&](grpc::Status s) { done = s; }});
    // Gives the call time to reach the manager, so a running stream is cancelled and not one that
    // has yet to start.
    pump(200);
    call->cancel();
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->error_code(), grpc::StatusCode::CANCELLED);

    // A receiver destroyed before the end: the handlers are not run, the reactor still ends.
    bool called = false;
    {
        QObject shortLived;
        auto c2 = stub->downloadFile(pb::File::DownloadReq(), {}, &shortLived,
                                     {[&](pb::File) { called = true; }, [&](grpc::Status) { called = true; }});
        // The block ends right after the cancel with no event processed in between, so the
        // receiver is gone before a handler could run.
        c2->cancel();
    }
    // Processes events long enough for a wrongly delivered handler to set the flag.
    pump(300);
    EXPECT_FALSE(called);
}

TEST_F(BridgeTest, ClientStreamSendsEveryMessage) {
    // Answers with the number of messages and their joined content, so one string proves count and
    // order: 20 letters from 'a' end at 't'.
    manager->setHandler("UploadFile", [](const FakeManager::Call& call) {
        std::string all;
        for (const auto& m : call.requests) all += dynamic_cast<const pb::File&>(*m).chunk();
        auto id = std::make_shared<pb::File::Id>();
        id->set_id(std::to_string(call.requests.size()) + ":" + all);
        return FakeManager::Reply::ok(id);
    });
    QObject receiver;
    std::optional<std::pair<grpc::Status, pb::File::Id>> done;
    net::CallOptions options;
    options.timeout = std::chrono::seconds(30);
    auto call = stub->uploadFile(options, &receiver, [&](grpc::Status s, pb::File::Id id) { done.emplace(s, id); });
    for (int i = 0; i < 20; ++i) call->write(*chunk(std::string(1, char('a' + i))));
    call->finish();
    // A write after finish is dropped without an error; had it counted, the id would start with
    // 21.
    call->write(*chunk("ignored after finish"));
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->first.ok()) << done->first.error_message();
    EXPECT_EQ(done->second.id(), "20:abcdefghijklmnopqrst");
}

TEST_F(BridgeTest, ShutdownCutsCallsInFlight) {
    // The delay keeps the call open well past the 100 ms pump and the 200 ms given to the
    // shutdown.
    manager->setReply("UserGet", FakeManager::Reply::ok().after(std::chrono::milliseconds(3000)));
    std::optional<net::NetError> error;
    auto call = [&]() -> QCoro::Task<> {
        try {
            co_await stub->userGet(pb::Empty(), {});
        } catch (const net::NetException& e) {
            error = e.error();
        }
    };
    // The coroutine runs up to its first suspension as soon as it is called, so the request is on
    // its way before anything awaits the task.
    auto pending = call();
    pump(100);
    EXPECT_EQ(channel->callCount(), 1);
    // With a call still open after its 200 ms, the shutdown itself ends in an error too.
    EXPECT_TRUE(waitError(channel->shutdown(std::chrono::milliseconds(200))).has_value());
    QCoro::waitFor(std::move(pending));
    ASSERT_TRUE(error);
    // 14 is gRPC's UNAVAILABLE.
    EXPECT_EQ(error->code(), 14);
    EXPECT_EQ(error->message(), "Channel shutting down");
    // New calls on it fail at once the same way.
    const auto again = waitError(stub->ping(pb::Empty(), {}));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message(), "Channel shutting down");
}

TEST_F(BridgeTest, ManyConcurrentCalls) {
    auto many = [this]() -> QCoro::Task<int> {
        std::vector<QCoro::Task<pb::Empty>> calls;
        // Each call starts when its task is created, so all 200 are under way before the first one
        // is awaited.
        for (int i = 0; i < 200; ++i) calls.push_back(stub->ping(pb::Empty(), {}));
        int n = 0;
        for (auto& c : calls) {
            co_await c;
            ++n;
        }
        co_return n;
    };
    EXPECT_EQ(QCoro::waitFor(many()), 200);
    // Finished calls must leave the channel's count, or it would keep counting them as in flight.
    EXPECT_EQ(channel->callCount(), 0);
}

}  // namespace
