/*
 * Wires one shared HeldStream to a request handler and to a background thread. The handler checks
 * the access token, builds a configuration from the request and hands the stream over with it as
 * first message, while the thread pushes beats to whatever the HeldStream holds. The handler's
 * captures own both objects, so the thread runs until the last copy of the handler is destroyed.
 */
#include "stream_flows.h"

#include "fake_manager.h"
#include "held_stream.h"

#include "manager/v25/client.pb.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace fake {
namespace pb = manager::v25::client;

namespace {

// The demo nodes' WireGuard key (a valid 32-byte key, base64).
constexpr const char* kDemoNodePublicKey = "HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=";

// Keeps the open demo streams alive: a heartbeat on each every 10 s.
class Heartbeat {
public:
    explicit Heartbeat(std::shared_ptr<HeldStream> held) : held_(std::move(held)), thread_([this] { run(); }) {}
    ~Heartbeat() {
        {
            // stop_ changes under the mutex so that the thread cannot miss the wake-up between
            // testing it and going to sleep.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void run() {
        pb::Connection_Stream beat;
        beat.set_action(pb::Connection_Stream::ACTION_NO_ACTION);
        // The lock is held during pushAll too, so the destructor waits for a push in progress
        // before it joins.
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::seconds(10), [this] { return stop_; })) held_->pushAll(beat);
    }

    std::shared_ptr<HeldStream> held_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Declared last because the thread starts in the constructor and uses the members above, which
    // must exist by then.
    std::thread thread_;
};

std::shared_ptr<pb::Connection_Stream> configurationFor(const pb::Connection_CreateReq& req) {
    auto m = std::make_shared<pb::Connection_Stream>();
    m->set_action(pb::Connection_Stream::ACTION_CONNECT);
    m->set_timestamp(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    auto* c = m->mutable_online_config();
    c->set_service_endpoint("203.0.113.10:51820");
    c->set_obfuscation(false);
    c->set_encryption("wireguard");
    c->set_tunnel_provider("wireguard");
    c->add_proxy_cidrs("192.168.50.0/24");
    c->add_dns("192.168.50.1");
    c->set_probe_port(7000);
    c->set_network_id(req.network_id());
    // A request without a node gets "node-1"; a given one is echoed back.
    c->set_service_node_id(req.has_service_node_id() ? req.service_node_id() : "node-1");
    auto* wg = c->mutable_wireguard();
    wg->set_service_public_key(kDemoNodePublicKey);
    wg->set_service_virtual_ip("10.77.0.1");
    wg->set_client_virtual_ip("10.77.0.2");
    return m;
}

}  // namespace

void installStreamFlows(FakeManager& manager) {
    auto held = std::make_shared<HeldStream>();
    auto heartbeat = std::make_shared<Heartbeat>(held);
    manager.setHandler("ClientConnectTunnel", [held, heartbeat](const FakeManager::Call& call) {
        const auto& req = dynamic_cast<const pb::Connection_CreateReq&>(*call.requests.at(0));
        if (req.access_token().empty())
            return FakeManager::Reply::error(grpc::StatusCode::UNAUTHENTICATED, "no access token");
        return FakeManager::Reply::holdOpen(held, {configurationFor(req)});
    });
    manager.setReply("ClientReport", FakeManager::Reply::ok());
}

}  // namespace fake
