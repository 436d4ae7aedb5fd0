/*
 * Runs method and event channels over a two-sided hub in one process: handlers sit on the native
 * side and calls come from the app side. While the hub lives, messages wait for the event loop, so
 * the fixture tests register a handler, send, then pump until a reply or event has reached a local
 * variable. Handlers and callbacks capture those locals by reference, and the waits are asserted
 * so that a missing reply ends the test before its value is read. The last two tests destroy the
 * hub first and check that channel objects left behind answer by themselves, without the event
 * loop.
 */
#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

using namespace engine;

namespace {

// Runs the event loop until `done` holds or a generous limit passes.
template <typename Pred>
bool spinUntil(Pred done) {
    // The result tells callers whether the condition was met, so they wrap it in ASSERT_TRUE
    // rather than go on with an empty reply.
    return dorotest::pumpUntil(done, 5000);
}

class ChannelTest : public ::testing::Test {
protected:
    // Must stay above the two pointers: members are initialised in declaration order, and both
    // pointers are obtained from the hub.
    MessengerHub hub;
    BinaryMessenger* native = hub.nativeSide();
    BinaryMessenger* app = hub.appSide();
};

TEST_F(ChannelTest, CallsReachTheOtherSideInOrderWithReplies) {
    MethodChannel host(native, "doro/test");
    QStringList seen;
    // The method name picks one of the three possible outcomes: a value, an error with details, or
    // not implemented.
    host.setMethodCallHandler([&](const MethodCall& call, const MethodResult& result) {
        seen << call.method;
        if (call.method == "echo") result.success(call.arguments);
        else if (call.method == "fail") result.error("BAD_ARGS", "nope", 42);
        else result.notImplemented();
    });

    MethodChannel caller(app, "doro/test");
    QList<MethodResponse> replies;
    // Each call carries its own index and replies are appended as they come, so replies[i] equals
    // i only if order is kept. The two calls after the loop land at indexes 50 and 51.
    for (int i = 0; i < 50; ++i) caller.invokeMethod("echo", i, [&](const MethodResponse& r) { replies << r; });
    caller.invokeMethod("fail", {}, [&](const MethodResponse& r) { replies << r; });
    caller.invokeMethod("other", {}, [&](const MethodResponse& r) { replies << r; });
    EXPECT_TRUE(seen.isEmpty()) << "delivery must wait for the event loop";

    ASSERT_TRUE(spinUntil([&] { return replies.size() == 52; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(replies[i].value, QVariant(i)) << i;
    EXPECT_TRUE(replies[50].isError());
    EXPECT_EQ(replies[50].errorCode, "BAD_ARGS");
    EXPECT_EQ(replies[50].errorDetails, QVariant(42));
    EXPECT_TRUE(replies[51].isNotImplemented());
}

TEST_F(ChannelTest, ChannelWithoutHandlerAndDroppedReplyAnswerNotImplemented) {
    MethodChannel caller(app, "nobody/home");
    std::optional<MethodResponse> reply;
    // No handler was ever set under this name, yet the caller must get an answer instead of
    // waiting forever.
    caller.invokeMethod("anything", {}, [&](const MethodResponse& r) { reply = r; });
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->isNotImplemented());

    // This handler returns without using its result. The caller must still be answered, in the
    // same way as when there is no handler.
    MethodChannel(native, "drops").setMethodCallHandler([](const MethodCall&, const MethodResult&) {});
    std::optional<MethodResponse> dropped;
    MethodChannel(app, "drops").invokeMethod("x", {}, [&](const MethodResponse& r) { dropped = r; });
    ASSERT_TRUE(spinUntil([&] { return dropped.has_value(); }));
    EXPECT_TRUE(dropped->isNotImplemented());
}

TEST_F(ChannelTest, ReplyIsAnsweredOnceAndLateRepliesWork) {
    // Copying the result out of the handler keeps the reply open after the handler has returned.
    std::optional<MethodResult> held;
    // The channel object is a temporary that is gone after this statement. The handler stays
    // registered for the name and still receives the call below.
    MethodChannel(native, "late").setMethodCallHandler([&](const MethodCall&, const MethodResult& r) { held = r; });
    int replies = 0;
    MethodResponse last;
    MethodChannel(app, "late").invokeMethod("x", {}, [&](const MethodResponse& r) {
        ++replies;
        last = r;
    });
    ASSERT_TRUE(spinUntil([&] { return held.has_value(); }));
    held->success(QString("first"));
    // The first answer settles the call, so this one must be dropped.
    held->error("SECOND");
    ASSERT_TRUE(spinUntil([&] { return replies > 0; }));
    // One more turn of the event loop gives a wrongly sent second reply the chance to arrive
    // before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(last.value, QString("first"));
}

TEST_F(ChannelTest, MalformedCallBytesAnswerAnError) {
    MethodChannel(native, "strict").setMethodCallHandler([](const MethodCall&, const MethodResult& r) { r.success(); });
    std::optional<MethodResponse> reply;
    native->setMessageHandler("unused", {});
    // Sends raw bytes past the call encoder. The first byte, 42, is no known value tag, so no
    // method name can be read. The handler would answer success, so an error shows that it was not
    // reached. The explicit length keeps the zero byte.
    app->send("strict", QByteArray("\x2a\x00", 2),
              [&](const QByteArray& bytes) { reply = StandardMethodCodec::decodeResponse(bytes); });
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->isError());
    EXPECT_EQ(reply->errorCode, "BAD_MESSAGE");
}

TEST_F(ChannelTest, AwaitableCallResumesWithTheReply) {
    MethodChannel(native, "await").setMethodCallHandler([](const MethodCall& c, const MethodResult& r) {
        r.success(c.arguments.toInt() * 2);
    });
    // waitFor runs the event loop itself until the coroutine finishes, so no spinUntil is needed.
    // The temporary channel lives to the end of the full expression, which covers the wait.
    const MethodResponse r = QCoro::waitFor(MethodChannel(app, "await").call("double", 21));
    EXPECT_EQ(r.value, QVariant(42));
}

TEST_F(ChannelTest, SendFromAnotherThreadIsDeliveredOnTheUiThread) {
    QThread* handlerThread = nullptr;
    MethodChannel(native, "threads").setMethodCallHandler([&](const MethodCall&, const MethodResult& r) {
        handlerThread = QThread::currentThread();
        r.success();
    });
    // Set last in the reply callback, so once it reads true replyThread has been written too.
    std::atomic<bool> replied{false};
    QThread* replyThread = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        MethodChannel(app, "threads").invokeMethod("x", {}, [&](const MethodResponse&) {
            replyThread = QThread::currentThread();
            replied = true;
        });
    }));
    worker->start();
    // Blocks without running this thread's event loop, so the message is still queued when the
    // worker has ended. The thread must also be finished before its QThread object is destroyed.
    worker->wait();
    ASSERT_TRUE(spinUntil([&] { return replied.load(); }));
    EXPECT_EQ(handlerThread, QThread::currentThread());
    EXPECT_EQ(replyThread, QThread::currentThread());
}

TEST_F(ChannelTest, EventChannelListenCancelAndRelisten) {
    std::shared_ptr<EventSink> sink;
    int listens = 0, cancels = 0;
    QVariant listenArgs;
    EventChannel(native, "/wgstage")
        .setStreamHandler({
            [&](const QVariant& args, std::shared_ptr<EventSink> s) -> std::optional<StreamError> {
                ++listens;
                listenArgs = args;
                // Keeping the sink lets the test send events after the listen handler has
                // returned. The second listen replaces it with a new one.
                sink = std::move(s);
                sink->success(QString("prepare"));  // an event sent during listen still arrives
                return std::nullopt;
            },
            [&](const QVariant&) -> std::optional<StreamError> {
                ++cancels;
                return std::nullopt;
            },
        });

    EventStream stream(app, "/wgstage");
    QVariantList events;
    QList<StreamError> errors;
    int done = 0;
    const auto callbacks = EventStream::Callbacks{[&](const QVariant& e) { events << e; },
                                                  [&](const StreamError& e) { errors << e; }, [&] { ++done; }};
    stream.listen(QString("args"), callbacks);
    ASSERT_TRUE(spinUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(listenArgs, QString("args"));
    sink->success(QString("connecting"));
    // An error is one more item on the stream, not its end: the cancel below still reaches the
    // handler.
    sink->error("STAGE_ERROR", "start failed");
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2 && errors.size() == 1; }));
    EXPECT_EQ(events, (QVariantList{QString("prepare"), QString("connecting")}));
    EXPECT_EQ(errors[0].code, "STAGE_ERROR");

    stream.cancel();
    // The cancel travels through the event loop, so the sink is checked only after the native
    // handler has counted it.
    ASSERT_TRUE(spinUntil([&] { return cancels == 1; }));
    EXPECT_FALSE(sink->active());
    sink->success(QString("ignored"));  // the old sink is dead after cancel

    stream.listen({}, callbacks);
    // The third event is the "prepare" of the second listen, after "prepare" and "connecting" from
    // the first.
    ASSERT_TRUE(spinUntil([&] { return listens == 2 && events.size() == 3; }));
    EXPECT_EQ(events.last(), QString("prepare"));
    sink->endOfStream();
    ASSERT_TRUE(spinUntil([&] { return done == 1; }));
    sink->success(QString("after end"));
    // Lets a wrongly accepted event arrive, so that the count of 3 proves it was dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), 3);
}

TEST_F(ChannelTest, RefusedListenArrivesAsAnError) {
    EventChannel(native, "refuses")
        .setStreamHandler({
            [](const QVariant&, std::shared_ptr<EventSink>) -> std::optional<StreamError> {
                return StreamError{"DENIED", "not now", {}};
            },
            {},
        });
    EventStream stream(app, "refuses");
    QList<StreamError> errors;
    // Only the error callback is given; the event and end callbacks may be left empty.
    stream.listen({}, {{}, [&](const StreamError& e) { errors << e; }, {}});
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors[0].code, "DENIED");

    EventStream orphan(app, "no-native-handler");
    QList<StreamError> orphanErrors;
    orphan.listen({}, {{}, [&](const StreamError& e) { orphanErrors << e; }, {}});
    ASSERT_TRUE(spinUntil([&] { return !orphanErrors.isEmpty(); }));
    // A missing native handler reaches the stream as an ordinary error, so a listener needs no
    // separate path for it.
    EXPECT_EQ(orphanErrors[0].code, "NOT_IMPLEMENTED");
}

}  // namespace

TEST(ChannelLifetime, ChannelThatOutlivesItsMessengerAnswersClosed) {
    auto hub = std::make_unique<MessengerHub>();
    const MethodChannel caller(hub->appSide(), "doro/test");
    hub.reset();
    std::optional<MethodResponse> reply;
    caller.invokeMethod("echo", 1, [&](const MethodResponse& r) { reply = r; });
    // No pumping here: with the messenger gone, the reply is given inside invokeMethod itself.
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->isError());
    EXPECT_EQ(reply->errorCode, "channel-closed");
    caller.setMethodCallHandler({});  // no messenger to clear it on: nothing happens
}

// A stream still listening when its engine goes (a channel object kept until the process
// exits): its end touches no freed messenger, and a new listen is refused as closed.
TEST(ChannelLifetime, StreamThatOutlivesItsMessengerEndsQuietly) {
    auto hub = std::make_unique<MessengerHub>();
    auto stream = std::make_unique<EventStream>(hub->appSide(), "doro/test_events");
    stream->listen({}, {});
    // Listening counts from the call itself, before any answer from the other side.
    ASSERT_TRUE(stream->listening());
    hub.reset();
    stream->cancel();
    EXPECT_FALSE(stream->listening());
    std::optional<StreamError> refused;
    stream->listen({}, {{}, [&](const StreamError& e) { refused = e; }, {}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, "channel-closed");
    EXPECT_FALSE(stream->listening());
    // A refusal with no error callback to report it to must also be harmless, as must destroying
    // the stream afterwards.
    stream->listen({}, {});
    stream.reset();
}
