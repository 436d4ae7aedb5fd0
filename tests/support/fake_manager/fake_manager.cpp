/*
 * Runs an in-process gRPC server that answers DoroClient calls from per-method scripts and records
 * what arrived. A Reactor serves each call: it collects the request messages, passes them to
 * record() and replyFor(), then sends the chosen Reply as one message, a stream, a held stream or
 * an error. Scripts, records and the stop flag are shared by test and server threads under mutex_,
 * while lifecycle_ lets one start() or stop() run at a time. A reply with dropConnection restarts
 * the server from a separate thread, on the port it already has.
 */
#include "fake_manager.h"

#include "held_stream.h"

#include "manager/v25/client.grpc.pb.h"
#include "manager/v25/client.pb.h"

#include <google/protobuf/descriptor.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/support/server_callback.h>

#include <QByteArray>

#include <algorithm>
#include <thread>

namespace fake {
namespace pb = manager::v25::client;
namespace gp = google::protobuf;

namespace {

// A received message may lie in several slices, which are joined in order. If Dump() fails, the
// result is an empty string.
std::string bufferToString(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    std::string out;
    if (!buffer.Dump(&slices).ok()) return out;
    for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return out;
}

grpc::ByteBuffer stringToBuffer(const std::string& data) {
    grpc::Slice slice(data);
    return grpc::ByteBuffer(&slice, 1);
}

// The factory owns the prototype; New() makes a blank message of the same type, which the caller
// owns.
std::shared_ptr<gp::Message> newMessage(const gp::Descriptor* type) {
    const gp::Message* prototype = gp::MessageFactory::generated_factory()->GetPrototype(type);
    return std::shared_ptr<gp::Message>(prototype->New());
}

}  // namespace

// ----- replies -----

FakeManager::Reply FakeManager::Reply::ok(std::shared_ptr<gp::Message> response) {
    // A null response is allowed: send() then answers a unary or client-streaming call with an
    // empty message of the method's output type.
    Reply r;
    r.response = std::move(response);
    return r;
}

FakeManager::Reply FakeManager::Reply::error(grpc::StatusCode code, std::string message) {
    Reply r;
    r.status = grpc::Status(code, message);
    return r;
}

FakeManager::Reply FakeManager::Reply::envelope(const std::string& code, const std::string& reason,
                                                grpc::StatusCode status, const std::string& traceId) {
    auto quote = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        return q + "\"";
    };
    // An empty reason becomes the JSON value null, not an empty string: code x gives
    // {"code":"x","reason":null,"trace_id":"trace-test"} with the default trace id.
    std::string json = "{\"code\":" + quote(code);
    json += ",\"reason\":" + (reason.empty() ? std::string("null") : quote(reason));
    json += ",\"trace_id\":" + quote(traceId) + "}";
    return error(status, json);
}

FakeManager::Reply FakeManager::Reply::holdOpen(std::shared_ptr<HeldStream> handle,
                                                std::vector<std::shared_ptr<gp::Message>> initial) {
    Reply r;
    r.held = std::move(handle);
    r.stream = std::move(initial);
    return r;
}

// ----- the service: every method of DoroClient through one generic reactor -----

class FakeManager::Service : public grpc::CallbackGenericService {
public:
    explicit Service(FakeManager* owner) : owner_(owner) {}

    grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
        return new Reactor(owner_, ctx);
    }

private:
    class Reactor : public grpc::ServerGenericBidiReactor {
    public:
        Reactor(FakeManager* owner, grpc::GenericCallbackServerContext* ctx) : owner_(owner), ctx_(ctx) {
            const std::string path = ctx->method();
            call_.method = shortName(path);
            call_.peer = ctx->peer();
            // A call without a deadline carries a time point in the far future, so one 365 days
            // away or more counts as none. A client timeout of 5 s is stored as slightly under
            // 5000 ms.
            const auto deadline = ctx->deadline();
            if (deadline < std::chrono::system_clock::now() + std::chrono::hours(24 * 365))
                call_.deadline =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::system_clock::now());
            for (const auto& [k, v] : ctx->client_metadata())
                call_.metadata.emplace(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
            const gp::ServiceDescriptor* service =
                gp::DescriptorPool::generated_pool()->FindServiceByName(pb::DoroClient::service_full_name());
            // The service prefix is checked too, because FindMethodByName() sees the short name
            // alone and would accept /other.Service/Ping as Ping.
            method_ = service && path.rfind("/" + service->full_name() + "/", 0) == 0
                          ? service->FindMethodByName(call_.method)
                          : nullptr;
            if (!method_) {
                Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "unknown method " + path));
                return;
            }
            StartRead(&in_);
        }

        // A unary or server-streaming method responds after its single message. A client-streaming
        // one starts another read after each message until ok is false at the end of the stream:
        // three messages mean four calls of OnReadDone() and one respond() with three requests.
        // Such a stream may also end without any message.
        void OnReadDone(bool ok) override {
            if (ok) {
                auto request = newMessage(method_->input_type());
                request->ParseFromString(bufferToString(in_));
                call_.requests.push_back(std::move(request));
                if (method_->client_streaming()) {
                    StartRead(&in_);
                    return;
                }
            } else if (!method_->client_streaming()) {
                Finish(grpc::Status(grpc::StatusCode::INTERNAL, "no request message"));
                return;
            }
            respond();
        }

        void OnWriteDone(bool ok) override {
            if (held_) {
                held_->onWriteDone(ok);
                return;
            }
            if (!ok) {
                Finish(grpc::Status(grpc::StatusCode::CANCELLED, "write failed"));
                return;
            }
            writeNext();
        }

        // cancelMutex_ orders this against send(): either held_ is already set and gets onCancel()
        // here, or send() finds cancelled_ set and passes the cancel on. The attachment is called
        // after the lock is released. The notify wakes finishLater() while it waits for a drop.
        void OnCancel() override {
            std::shared_ptr<HeldStream::Attachment> held;
            {
                std::lock_guard lock(cancelMutex_);
                cancelled_ = true;
                held = held_;
                cancelledCv_.notify_all();
            }
            if (held) held->onCancel();
        }

        // The last callback of the call. The attachment was given a pointer to this reactor, so it
        // is told before the memory goes.
        void OnDone() override {
            if (held_) held_->onDone();
            delete this;
        }

    private:
        // The call is recorded before its reply is looked up, so a handler already finds it in
        // calls(). Delays and drops wait on a thread of their own, which keeps gRPC's callback
        // thread free.
        void respond() {
            owner_->record(call_);
            reply_ = owner_->replyFor(call_);
            if (reply_.delay.count() > 0 || reply_.dropConnection) {
                std::thread([this] { finishLater(); }).detach();
                return;
            }
            send();
        }

        // Touches no member after Finish() or send(), since OnDone() may have deleted the reactor
        // by then. A server stop cuts the delay short and the call ends as CANCELLED.
        void finishLater() {
            bool alive = owner_->sleepFor(reply_.delay);
            if (alive && reply_.dropConnection) {
                // No answer: the server goes away under the call, which ends once it is cancelled.
                owner_->requestDrop();
                // The restart cancels this call, which sets cancelled_; the wait gives up after 5
                // s. The lock is released before Finish() because the mutex dies with the reactor.
                std::unique_lock lock(cancelMutex_);
                cancelledCv_.wait_for(lock, std::chrono::seconds(5), [this] { return cancelled_; });
                lock.unlock();
                Finish(grpc::Status(grpc::StatusCode::CANCELLED, "connection dropped"));
                return;
            }
            if (!alive) {
                Finish(grpc::Status(grpc::StatusCode::CANCELLED, "server stopping"));
                return;
            }
            send();
        }

        void send() {
            // A server stream with messages and an error status sends them, then fails.
            if (!reply_.status.ok() && !(method_->server_streaming() && !reply_.stream.empty())) {
                Finish(reply_.status);
                return;
            }
            if (method_->server_streaming() && reply_.held) {
                bool cancelled = false;
                {
                    std::lock_guard lock(cancelMutex_);
                    held_ = reply_.held->attach(this);
                    cancelled = cancelled_;
                }
                for (const auto& m : reply_.stream) held_->enqueue(m->SerializeAsString());
                // Listed only now: a write completing before held_ was set would take the path of
                // an ordinary stream and finish the call with OK.
                reply_.held->publish(held_);
                if (cancelled) held_->onCancel();
                return;
            }
            if (method_->server_streaming()) {
                {
                    std::lock_guard lock(mutex_);
                    pending_ = reply_.stream;
                }
                writeNext();
                return;
            }
            auto response = reply_.response ? reply_.response : newMessage(method_->output_type());
            // out_ is a member because the buffer has to outlive this method, until the write is
            // done.
            out_ = stringToBuffer(response->SerializeAsString());
            StartWriteAndFinish(&out_, grpc::WriteOptions(), grpc::Status::OK);
        }

        // Finish() and StartWrite() are called outside the lock: OnDone (which frees the
        // reactor) may run on another thread before they return.
        void writeNext() {
            // Sends one message per call, first from send() and then from each OnWriteDone(). With
            // two pending messages next_ goes 0, 1, 2 and the third call finishes with the reply's
            // status; with none, the first call does.
            bool last = false;
            {
                std::lock_guard lock(mutex_);
                last = next_ >= pending_.size();
                if (!last) out_ = stringToBuffer(pending_[next_++]->SerializeAsString());
            }
            if (last) Finish(reply_.status);
            else StartWrite(&out_);
        }

        FakeManager* owner_;
        grpc::GenericCallbackServerContext* ctx_;
        const gp::MethodDescriptor* method_ = nullptr;
        grpc::ByteBuffer in_;
        grpc::ByteBuffer out_;
        Call call_;
        Reply reply_;
        std::mutex mutex_;
        std::vector<std::shared_ptr<gp::Message>> pending_;
        size_t next_ = 0;
        std::mutex cancelMutex_;
        std::condition_variable cancelledCv_;
        bool cancelled_ = false;
        std::shared_ptr<HeldStream::Attachment> held_;
    };

    FakeManager* owner_;
};

// ----- lifecycle -----

FakeManager::FakeManager() = default;
FakeManager::FakeManager(Options options) : options_(std::move(options)) {}

FakeManager::~FakeManager() {
    // A drop in progress restarts the server: let it end, and start no other, before stopping.
    std::thread dropper;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        // The thread is taken out under the lock but joined without it, since the dropper needs
        // mutex_ to finish.
        dropper = std::move(dropper_);
    }
    if (dropper.joinable()) dropper.join();
    stop();
}

bool FakeManager::start() {
    std::lock_guard life(lifecycle_);
    if (server_) return true;
    {
        std::lock_guard lock(mutex_);
        // Still true after an earlier stop(); sleepFor() would then return false at once and
        // delayed replies would end as CANCELLED.
        stopping_ = false;
    }
    service_ = std::make_unique<Service>(this);
    grpc::ServerBuilder builder;
    std::shared_ptr<grpc::ServerCredentials> creds;
    if (options_.tls) {
        grpc::SslServerCredentialsOptions ssl;
        ssl.pem_key_cert_pairs.push_back({options_.keyPem, options_.certPem});
        creds = grpc::SslServerCredentials(ssl);
    } else {
        creds = grpc::InsecureServerCredentials();
    }
    // port_ is 0 until a start has succeeded. If options_.port is 0 and the system picks 50123,
    // later starts ask for 50123 again, so clients can reconnect to the same address.
    const int wanted = port_ != 0 ? port_ : options_.port;
    int chosen = 0;
    builder.AddListeningPort(options_.host + ":" + std::to_string(wanted), creds, &chosen);
    // The client pings every 15 s, also without calls: allow that.
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
    builder.RegisterCallbackGenericService(service_.get());
    server_ = builder.BuildAndStart();
    // chosen stays 0 when the address could not be bound. port_ then keeps its old value.
    if (!server_ || chosen == 0) {
        server_.reset();
        return false;
    }
    port_ = chosen;
    return true;
}

// Delayed replies are woken before Shutdown(), so they end early instead of holding it up. Calls
// still open after 200 ms are cancelled, and the server is destroyed before the service it calls
// into. mutex_ is not held meanwhile, because calls that are ending still take it in record() or
// sleepFor().
void FakeManager::stop() {
    std::lock_guard life(lifecycle_);
    if (!server_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
    server_->Wait();
    server_.reset();
    service_.reset();
}

bool FakeManager::restart() {
    stop();
    return start();
}

bool FakeManager::running() const { return server_ != nullptr; }

// stop() waits for open calls to end and the request comes from inside one, so the restart needs
// its own thread. Requests arriving while one is under way are absorbed by it. An older dropper_
// has finished its restart by now and is detached, as assigning to a joinable std::thread
// terminates the program.
void FakeManager::requestDrop() {
    std::lock_guard lock(mutex_);
    if (dropRequested_ || closing_) return;
    dropRequested_ = true;
    if (dropper_.joinable()) dropper_.detach();
    dropper_ = std::thread([this] {
        restart();
        std::lock_guard lock(mutex_);
        dropRequested_ = false;
    });
}

// The predicate covers spurious wakeups and a stop that began before the wait. A zero or negative
// `d` does not wait but still reports a stop.
bool FakeManager::sleepFor(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    if (d.count() <= 0) return !stopping_;
    wake_.wait_for(lock, d, [&] { return stopping_; });
    return !stopping_;
}

// ----- scripts and records -----

void FakeManager::setReply(const std::string& method, Reply reply) {
    std::lock_guard lock(mutex_);
    fixed_[method] = std::move(reply);
}

void FakeManager::queueReply(const std::string& method, Reply reply) {
    std::lock_guard lock(mutex_);
    queued_[method].push_back(std::move(reply));
}

void FakeManager::setHandler(const std::string& method, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[method] = std::move(handler);
}

void FakeManager::removeHandler(const std::string& method) {
    std::lock_guard lock(mutex_);
    handlers_.erase(method);
}

FakeManager::Handler FakeManager::handler(const std::string& method) const {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(method);
    return it == handlers_.end() ? Handler() : it->second;
}

void FakeManager::clearScripts() {
    std::lock_guard lock(mutex_);
    fixed_.clear();
    queued_.clear();
    handlers_.clear();
}

// A held reply is noted here before send() attaches the call, so heldStream() can return the
// handle slightly earlier. heldBy_ has weak pointers: once nothing else owns the stream,
// heldStream() returns null.
FakeManager::Reply FakeManager::replyFor(const Call& call) {
    Reply reply = scriptedReply(call);
    if (reply.held) {
        std::lock_guard lock(mutex_);
        heldBy_[call.method] = reply.held;
    }
    return reply;
}

// With one queued reply and a handler set, the first call gets the queued reply and the second the
// handler's.
FakeManager::Reply FakeManager::scriptedReply(const Call& call) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto q = queued_.find(call.method);
        if (q != queued_.end() && !q->second.empty()) {
            Reply r = std::move(q->second.front());
            q->second.pop_front();
            return r;
        }
        auto h = handlers_.find(call.method);
        if (h != handlers_.end()) handler = h->second;
        else if (auto f = fixed_.find(call.method); f != fixed_.end()) return f->second;
    }
    // The handler was copied and runs without mutex_, so it may itself call setReply(), calls()
    // and other methods that lock it.
    if (handler) return handler(call);
    if (call.method == "Ping") return Reply::ok();
    return Reply::error(grpc::StatusCode::UNIMPLEMENTED, "not scripted: " + call.method);
}

std::shared_ptr<HeldStream> FakeManager::heldStream(const std::string& method) const {
    std::lock_guard lock(mutex_);
    auto it = heldBy_.find(method);
    return it == heldBy_.end() ? nullptr : it->second.lock();
}

void FakeManager::record(const Call& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
}

std::vector<FakeManager::Call> FakeManager::calls(const std::string& method) const {
    std::lock_guard lock(mutex_);
    if (method.empty()) return calls_;
    std::vector<Call> out;
    for (const auto& c : calls_)
        if (c.method == method) out.push_back(c);
    return out;
}

int FakeManager::callCount(const std::string& method) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& c : calls_)
        if (c.method == method) ++n;
    return n;
}

void FakeManager::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::string FakeManager::shortName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

const std::string kTokenHeader = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
const std::string kTokenSignature = "ZGVtby1zaWduYXR1cmU";
const std::string kPayloadStart = R"({"sub":"demo-account","credential_type":")";
const std::string kPayloadEnd = R"("})";

std::string base64Url(const std::string& bytes) {
    return QByteArray::fromStdString(bytes)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

}  // namespace

// isDemoAccessToken() accepts the result only if the type is non-empty and made of lowercase
// letters and underscores.
std::string FakeManager::demoAccessToken(const std::string& credentialType) {
    return kTokenHeader + "." + base64Url(kPayloadStart + credentialType + kPayloadEnd) + "." + kTokenSignature;
}

bool FakeManager::isDemoAccessToken(const std::string& token) {
    // Two separate dots are required. Any further dot lands in the middle part, where the strict
    // base64 decoding rejects it.
    const auto first = token.find('.');
    const auto last = token.rfind('.');
    if (first == std::string::npos || first == last) return false;
    if (token.substr(0, first) != kTokenHeader || token.substr(last + 1) != kTokenSignature) return false;
    const auto payload =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(token.substr(first + 1, last - first - 1)),
                                       QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!payload) return false;
    const std::string text = payload.decoded.toStdString();
    // Rejects an empty type and keeps the two comparisons below from overlapping. For "password"
    // the text has 41 + 8 + 2 = 51 characters, so the type is the 8 characters from position 41.
    if (text.size() <= kPayloadStart.size() + kPayloadEnd.size()) return false;
    if (text.compare(0, kPayloadStart.size(), kPayloadStart) != 0) return false;
    if (text.compare(text.size() - kPayloadEnd.size(), kPayloadEnd.size(), kPayloadEnd) != 0) return false;
    const std::string type = text.substr(kPayloadStart.size(), text.size() - kPayloadStart.size() - kPayloadEnd.size());
    return std::all_of(type.begin(), type.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

}  // namespace fake
