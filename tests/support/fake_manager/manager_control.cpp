#include "manager_control.h"

#include "held_stream.h"

#include "manager/v25/client.pb.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>

namespace fake {

// The first lookup is kept, so later commands cannot overwrite it with a handler of their own. An
// empty handler is stored too, which tells restore to remove the method's handler.
FakeManager::Handler ManagerControl::original(const std::string& method) {
    auto it = originals_.find(method);
    if (it == originals_.end()) it = originals_.emplace(method, manager_.handler(method)).first;
    return it->second;
}

bool ManagerControl::apply(const std::string& line) {
    std::istringstream in(line);
    std::string verb, method;
    if (!(in >> verb >> method)) return false;
    if (verb == "delay") {
        long ms = 0;
        if (!(in >> ms) || ms < 0) return false;
        const FakeManager::Handler base = original(method);
        manager_.setHandler(method, [base, ms](const FakeManager::Call& call) {
            FakeManager::Reply reply = base ? base(call) : FakeManager::Reply::ok();
            reply.delay = std::chrono::milliseconds(ms);
            return reply;
        });
        return true;
    }
    if (verb == "drop") {
        FakeManager::Reply reply;
        reply.dropConnection = true;
        // Goes into the reply queue and leaves the handler alone, so restore has nothing to undo
        // for it.
        manager_.queueReply(method, reply);
        return true;
    }
    if (verb == "fail") {
        std::string code;
        if (!(in >> code)) return false;
        // Called only to save the handler before it is replaced.
        original(method);
        manager_.setHandler(method, [code](const FakeManager::Call&) { return FakeManager::Reply::envelope(code); });
        return true;
    }
    if (verb == "cut") {
        const std::shared_ptr<HeldStream> held = manager_.heldStream(method);
        if (!held || held->openCount() == 0) return false;
        // Each fail() closes the newest open call and so exposes the next older one. With three
        // open, the fourth attempt returns false and ends the loop.
        while (held->fail(grpc::Status(grpc::StatusCode::UNAVAILABLE, "manager restarting"))) {}
        return true;
    }
    if (verb == "cut-next") {
        original(method);
        const FakeManager::Handler current = manager_.handler(method);
        // Shared by all copies of the handler and atomic, since calls may overlap: exchange() lets
        // a single call see true.
        auto pending = std::make_shared<std::atomic<bool>>(true);
        manager_.setHandler(method, [current, pending](const FakeManager::Call& call) {
            FakeManager::Reply reply = current ? current(call) : FakeManager::Reply::ok();
            if (pending->exchange(false) && reply.status.ok()) {
                // Without its held handle the reply ends after its stream messages, with the
                // status set below.
                reply.held.reset();
                reply.status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "manager restarting");
            }
            return reply;
        });
        return true;
    }
    if (verb == "obfuscate") {
        original(method);
        const FakeManager::Handler current = manager_.handler(method);
        manager_.setHandler(method, [current](const FakeManager::Call& call) {
            FakeManager::Reply reply = current ? current(call) : FakeManager::Reply::ok();
            for (const auto& m : reply.stream) {
                // Other message types in the stream, and Connection_Stream messages without an
                // online configuration, pass unchanged.
                auto* stream = dynamic_cast<manager::v25::client::Connection_Stream*>(m.get());
                if (stream && stream->has_online_config()) stream->mutable_online_config()->set_obfuscation(true);
            }
            return reply;
        });
        return true;
    }
    if (verb == "disconnect") {
        long long code = 0;
        if (!(in >> code)) return false;
        const std::shared_ptr<HeldStream> held = manager_.heldStream(method);
        if (!held || held->openCount() == 0) return false;
        manager::v25::client::Connection_Stream command;
        command.set_action(manager::v25::client::Connection_Stream::ACTION_DISCONNECT);
        command.set_message_code(code);
        command.set_timestamp(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        // Counts again, because the last open call may have closed since the check above.
        return held->pushAll(command) > 0;
    }
    if (verb == "restore") {
        auto it = originals_.find(method);
        // Nothing was saved, so the method is already as it was; that counts as success.
        if (it == originals_.end()) return true;
        if (it->second) manager_.setHandler(method, it->second);
        else manager_.removeHandler(method);
        // Forgetting the entry makes the next command save the handler afresh.
        originals_.erase(it);
        return true;
    }
    return false;
}

void ManagerControl::recordTo(const std::string& path) {
    recordPath_ = path;
    // Appends, so an existing record is kept. Calls received before this point are written by the
    // first flush, as recorded_ starts at 0.
    record_.open(path, std::ios::app);
}

void ManagerControl::flushRecord() {
    if (!record_.is_open()) return;
    const std::vector<FakeManager::Call> calls = manager_.calls();
    // recorded_ survives between flushes, so a call is written once: after 3 calls, a fourth is
    // the only one added.
    for (; recorded_ < calls.size(); ++recorded_) {
        const FakeManager::Call& call = calls[recorded_];
        record_ << call.method << (call.metadata.count("authorization") ? " auth" : "") << '\n';
        if (call.method != "UploadFile") continue;
        // Uploads are numbered from 1, so a record named "calls" gets "calls-upload-1.bin". Its
        // chunks are joined in request order, and messages without a chunk are skipped.
        std::ofstream upload(recordPath_ + "-upload-" + std::to_string(++uploads_) + ".bin", std::ios::binary);
        for (const auto& request : call.requests) {
            const auto* file = dynamic_cast<const manager::v25::client::File*>(request.get());
            if (file && file->has_chunk()) upload << file->chunk();
        }
    }
    record_.flush();
}

}  // namespace fake
