#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fake {

class DemoAccount;
class HeldStream;
class FeedbackFlows;
class MfaFlows;

// A manager for tests: a real gRPC server speaking the client's service on 127.0.0.1 (or the
// address given), plaintext or TLS, with answers scripted per method. Every method of the service is served; a method
// with no script answers UNIMPLEMENTED, except Ping, which answers an empty message.
class FakeManager {
public:
    struct Options {
        bool tls = false;
        std::string certPem;             // server certificate chain (TLS)
        std::string keyPem;              // its private key (TLS)
        int port = 0;                    // 0: an ephemeral port
        std::string host = "127.0.0.1";  // the IPv4 address to listen on
    };

    // One received call.
    struct Call {
        std::string method;                                                // "Ping", "UserGet", ...
        std::vector<std::shared_ptr<google::protobuf::Message>> requests;  // one unless client streaming
        std::multimap<std::string, std::string> metadata;                  // the client's metadata
        std::string peer;
        // Time left until the client's deadline when the call arrived; none without a deadline.
        std::optional<std::chrono::milliseconds> deadline;
    };

    // One scripted answer.
    struct Reply {
        grpc::Status status = grpc::Status::OK;
        std::shared_ptr<google::protobuf::Message> response;  // unary / client stream
        // Server stream messages; with an error status they are sent before it.
        std::vector<std::shared_ptr<google::protobuf::Message>> stream;
        std::chrono::milliseconds delay{0};
        bool dropConnection = false;       // close every connection instead of answering
        std::shared_ptr<HeldStream> held;  // server stream: kept open under this handle

        static Reply ok(std::shared_ptr<google::protobuf::Message> response = nullptr);
        static Reply error(grpc::StatusCode code, std::string message);
        // A manager error envelope: {"code": ..., "reason": ..., "trace_id": ...}.
        static Reply envelope(const std::string& code, const std::string& reason = {},
                              grpc::StatusCode status = grpc::StatusCode::UNAUTHENTICATED,
                              const std::string& traceId = "trace-test");
        // A server stream that writes `initial`, then stays open under `handle`.
        static Reply holdOpen(std::shared_ptr<HeldStream> handle,
                              std::vector<std::shared_ptr<google::protobuf::Message>> initial = {});
        Reply& after(std::chrono::milliseconds d) {
            delay = d;
            return *this;
        }
    };

    // Computes the reply from the call (runs on a server thread).
    using Handler = std::function<Reply(const Call&)>;

    FakeManager();
    explicit FakeManager(Options options);
    ~FakeManager();
    FakeManager(const FakeManager&) = delete;
    FakeManager& operator=(const FakeManager&) = delete;

    bool start();
    // Stops serving (open calls are cancelled, connections closed).
    void stop();
    // Closes every connection and serves again on the same port.
    bool restart();
    bool running() const;

    int port() const { return port_; }
    std::string address() const { return options_.host + ":" + std::to_string(port_); }

    // Scripts: a queued reply is used once, in order; then the handler, then the fixed reply.
    void setReply(const std::string& method, Reply reply);
    void queueReply(const std::string& method, Reply reply);
    void setHandler(const std::string& method, Handler handler);
    // The handler set for `method`, empty when none.
    Handler handler(const std::string& method) const;
    // Drops the handler of `method`: its queued and fixed replies answer again.
    void removeHandler(const std::string& method);
    void clearScripts();

    // The handle the latest held-open call of `method` was answered under, none before one.
    std::shared_ptr<HeldStream> heldStream(const std::string& method) const;

    std::vector<Call> calls(const std::string& method = {}) const;
    int callCount(const std::string& method) const;
    void clearCalls();

    // The demo account's sign-in (its access token is what the later sign-in answers hand out).
    static constexpr const char* kDemoUser = "demo";
    static constexpr const char* kDemoPassword = "demo-password";
    // demoAccessToken("password"): a JWT-shaped token whose payload is
    // {"sub":"demo-account","credential_type":"password"}.
    static constexpr const char* kDemoAccessToken =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
        "eyJzdWIiOiJkZW1vLWFjY291bnQiLCJjcmVkZW50aWFsX3R5cGUiOiJwYXNzd29yZCJ9.ZGVtby1zaWduYXR1cmU";
    // The demo account's access token of a session signed in by `credentialType` ("password",
    // "email_code", "phone_code", "google", ...): header, payload and signature, base64url.
    static std::string demoAccessToken(const std::string& credentialType);
    // True for a token demoAccessToken made, of any credential type.
    static bool isDemoAccessToken(const std::string& token);

    // Serves the stateful demo account (demo_account.h); kept until the manager goes.
    std::shared_ptr<DemoAccount> installDemoAccount();
    // The MFA accounts of the demo (none before installDemoAccount).
    std::shared_ptr<MfaFlows> mfaFlows() const { return mfa_; }

    // Full method name -> short name ("/manager.v25.client.DoroClient/Ping" -> "Ping").
    static std::string shortName(const std::string& path);

private:
    class Service;
    friend class Service;

    Reply replyFor(const Call& call);
    Reply scriptedReply(const Call& call);
    void record(const Call& call);
    // Blocks until `d` passed or the server stops; false when stopping.
    bool sleepFor(std::chrono::milliseconds d);
    void requestDrop();

    Options options_;
    int port_ = 0;
    std::unique_ptr<Service> service_;
    std::unique_ptr<grpc::Server> server_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Reply> fixed_;
    std::map<std::string, std::deque<Reply>> queued_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, std::weak_ptr<HeldStream>> heldBy_;
    std::vector<Call> calls_;
    bool dropRequested_ = false;
    bool closing_ = false;  // set by the destructor: no more drops
    std::thread dropper_;
    std::mutex lifecycle_;
    std::shared_ptr<DemoAccount> demo_;
    std::shared_ptr<FeedbackFlows> feedback_;
    std::shared_ptr<MfaFlows> mfa_;
};

}  // namespace fake
