// The typed calls over the wire's bytes: what goes out, and what comes back when the bytes or the
// status are not what the message type expects.
#include "shared/net/doro_client_stub.h"
#include "shared/net/grpc_channel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>

using namespace net;

namespace {

// A channel that records what the typed side hands it and answers when the test says so.
class ScriptedChannel final : public wire::Channel {
public:
    // Keeps what the typed side does to an open stream. The channel and the typed call share it,
    // so the test can look inside while the call is running.
    struct Stream final : wire::ClientStream {
        void cancel() override { ++cancels; }
        void write(std::string message) override { written.push_back(std::move(message)); }
        void finish() override { finished = true; }
        // The source is only stored. The test pulls from it later and so sees each serialized
        // message by itself.
        void writeFrom(std::shared_ptr<MessageSource<std::string>> s) override { source = std::move(s); }
        // A count instead of a flag, so a second cancel of the same call would show.
        int cancels = 0;
        std::vector<std::string> written;
        bool finished = false;
        std::shared_ptr<MessageSource<std::string>> source;
    };

    // Nothing is answered here. The call stays open until the test runs the stored reply, which
    // leaves room to shut the channel down in between.
    void unary(const std::string& path, std::string request, const CallOptions&, wire::ReplyHandler done) override {
        lastPath = path;
        lastRequest = std::move(request);
        reply = std::move(done);
    }
    // The two handlers are kept apart, so a test can deliver several messages and choose when the
    // final status arrives.
    std::shared_ptr<wire::Call> serverStream(const std::string& path, std::string request, const CallOptions&, QObject*,
                                             wire::MessageHandler onMessage, wire::StatusHandler onDone) override {
        lastPath = path;
        lastRequest = std::move(request);
        message = std::move(onMessage);
        done = std::move(onDone);
        stream = std::make_shared<Stream>();
        return stream;
    }
    std::shared_ptr<wire::ClientStream> clientStream(const std::string& path, const CallOptions&, QObject*,
                                                     wire::ReplyHandler onDone) override {
        lastPath = path;
        reply = std::move(onDone);
        stream = std::make_shared<Stream>();
        return stream;
    }
    wire::ChannelState state(bool) override { return wire::ChannelState::Ready; }
    void notifyOnStateChange(wire::ChannelState, std::chrono::system_clock::time_point,
                             std::function<void(bool)>) override {}
    int callCount() const override { return 0; }
    // No call is counted, so the condition already holds and the handler runs at once. Keeping it
    // would leave whoever waits for it hanging.
    void whenNoCalls(wire::Handler fn) override { fn(); }
    void cancelCalls() override {}

    std::string lastPath;
    std::string lastRequest;
    wire::ReplyHandler reply;
    wire::MessageHandler message;
    wire::StatusHandler done;
    std::shared_ptr<Stream> stream;
};

// One of the two is set after a call, never both.
struct Outcome {
    std::optional<pb::User::Info> info;
    std::optional<NetError> error;
};

// Turns a thrown error into a value, so the table can treat success and failure alike. The task is
// taken by value, which keeps it alive in this coroutine's frame while it is awaited.
QCoro::Task<Outcome> outcomeOf(QCoro::Task<pb::User::Info> call) {
    Outcome o;
    try {
        o.info = co_await call;
    } catch (...) {
        // Has to run inside the handler, because the current exception exists only there.
        o.error = netErrorFromCurrentException();
    }
    co_return o;
}

TEST(TypedCalls, AUnaryAnswerIsParsedOrBecomesTheErrorItIs) {
    pb::User::Info user;
    user.set_username("Ada");
    const std::string good = user.SerializeAsString();
    struct Case {
        const char* what;
        grpc::Status status;
        std::string bytes;
        // Shuts the channel down after the request went out and before the answer comes in.
        bool shutDown;
        std::optional<int> code;  // none: the parsed answer
        QString message;
    };
    // Three bytes 0xff are a varint that never ends, so parsing fails and an OK status still
    // becomes 13, INTERNAL. In the last row the wire reports CANCELLED, but since the channel
    // itself was shut down the caller gets 14 with the shutdown message, which the rest of the
    // client can classify.
    const Case cases[] = {
        {"answered", grpc::Status(), good, false, std::nullopt, {}},
        {"bytes that are no message", grpc::Status(), std::string("\xff\xff\xff", 3), false, 13,
         "cannot parse a message from the manager"},
        {"a failed status", grpc::Status(grpc::StatusCode::UNAVAILABLE, "down"), {}, false, 14, "down"},
        {"cancelled by the channel's shutdown",
         grpc::Status(grpc::StatusCode::CANCELLED, "Cancelled"),
         {},
         true,
         14,
         GrpcErrorClassifier::channelShutdownMessage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto wire = std::make_shared<ScriptedChannel>();
        // The scripted wire is handed in, so the call goes to it and not to the given address.
        auto channel = std::make_shared<ManagedChannel>("127.0.0.1", 1, false, wire);
        DoroClientStub stub(channel);
        // A QCoro task runs at once up to its first suspension, so the path and the reply handler
        // are already recorded before anything waits.
        auto task = outcomeOf(stub.userGet(pb::Empty()));
        EXPECT_EQ(wire->lastPath, "/manager.v25.client.DoroClient/UserGet");
        ASSERT_TRUE(wire->reply);
        // Has to come before the reply: the same CANCELLED status after the shutdown is what this
        // row is about.
        if (c.shutDown) QCoro::waitFor(channel->shutdown(std::chrono::milliseconds(10)));
        // The reply may arrive before the wait below, because the finished task keeps its result.
        wire->reply(c.status, c.bytes);
        const Outcome o = QCoro::waitFor(std::move(task));
        if (!c.code) {
            ASSERT_TRUE(o.info.has_value());
            EXPECT_EQ(o.info->username(), "Ada");
            continue;
        }
        ASSERT_TRUE(o.error.has_value());
        EXPECT_EQ(o.error->code(), *c.code);
        EXPECT_EQ(o.error->message(), c.message);
    }
}

TEST(TypedCalls, AStreamMessageThatDoesNotParseEndsTheStreamWithInternal) {
    ScriptedChannel wire;
    pb::File::DownloadReq request;
    request.set_file_id("f1");
    std::vector<std::string> chunks;
    std::optional<grpc::Status> ended;
    QObject receiver;
    ServerStreamCall<pb::File::DownloadReq, pb::File>::Handlers handlers;
    handlers.onMessage = [&](pb::File f) { chunks.push_back(f.chunk()); };
    handlers.onDone = [&](grpc::Status s) { ended = s; };
    auto call = ServerStreamCall<pb::File::DownloadReq, pb::File>::start(wire, methodPath("DownloadFile"), {}, request,
                                                                         &receiver, std::move(handlers));
    // Parsing the recorded bytes back shows that the request was serialized when the call started.
    pb::File::DownloadReq sent;
    ASSERT_TRUE(sent.ParseFromString(wire.lastRequest));
    EXPECT_EQ(sent.file_id(), "f1");

    pb::File first;
    first.set_chunk("one");
    wire.message(first.SerializeAsString());
    // This message cannot be parsed. It must not reach onMessage, and it makes the typed call
    // cancel the stream.
    wire.message(std::string("\xff\xff\xff", 3));
    pb::File late;
    late.set_chunk("late");
    wire.message(late.SerializeAsString());  // already in flight when the call was cancelled
    // One cancel for the broken message and none for the late one, although that one would parse.
    EXPECT_EQ(wire.stream->cancels, 1);
    // The wire ends with CANCELLED, a result of our own cancel. The caller has to see INTERNAL
    // instead, since the broken message is the real cause.
    wire.done(grpc::Status(grpc::StatusCode::CANCELLED, "Cancelled"));

    EXPECT_EQ(chunks, std::vector<std::string>{"one"});
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->error_code(), grpc::StatusCode::INTERNAL);
}

TEST(TypedCalls, AClientStreamSerializesItsSourceAndParsesTheAnswer) {
    // A source that counts down: with left at 2 it yields "2", then "1", then nullopt, which marks
    // the end.
    class Frames final : public MessageSource<pb::File> {
    public:
        std::optional<pb::File> next() override {
            if (left == 0) return std::nullopt;
            pb::File f;
            f.set_chunk(std::to_string(left--));
            return f;
        }
        int left = 2;
    };
    // Both runs send the same frames and differ only in the answer's bytes.
    for (const bool answerParses : {true, false}) {
        SCOPED_TRACE(answerParses ? "an answer that parses" : "an answer that does not");
        ScriptedChannel wire;
        std::optional<std::pair<grpc::Status, std::string>> done;
        QObject receiver;
        auto call = ClientStreamCall<pb::File, pb::File::Id>::start(
            wire, methodPath("UploadFile"), {}, &receiver,
            [&](grpc::Status s, pb::File::Id id) { done.emplace(s, id.id()); });
        call->writeFrom(std::make_shared<Frames>());
        ASSERT_TRUE(wire.stream->source);
        std::vector<std::string> frames;
        // Pulls the serialized frames as a real channel would, until the typed source runs dry.
        while (std::optional<std::string> bytes = wire.stream->source->next()) {
            pb::File f;
            ASSERT_TRUE(f.ParseFromString(*bytes));
            frames.push_back(f.chunk());
        }
        EXPECT_EQ(frames, (std::vector<std::string>{"2", "1"}));

        pb::File::Id id;
        id.set_id("file-7");
        // The status is OK in both runs, so the INTERNAL expected below can only come from the
        // failed parse.
        wire.reply(grpc::Status(), answerParses ? id.SerializeAsString() : std::string("\xff\xff\xff", 3));
        ASSERT_TRUE(done.has_value());
        if (answerParses) {
            EXPECT_TRUE(done->first.ok());
            EXPECT_EQ(done->second, "file-7");
        } else {
            EXPECT_EQ(done->first.error_code(), grpc::StatusCode::INTERNAL);
        }
    }
}

}  // namespace
