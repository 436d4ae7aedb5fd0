// Built with AddressSanitizer and UBSan: a message handed to gRPC must stay intact until its
// write is done, even when the upload is cancelled meanwhile.
#include "fake_manager.h"
#include "pump.h"

#include "shared/net/doro_client_stub.h"
#include "shared/net/grpc_channel.h"
#include "shared/net/wire/grpc_wire.h"

#include <QCoreApplication>
#include <QObject>

#include <grpcpp/create_channel.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/client_interceptor.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace pb = manager::v25::client;
using fake::FakeManager;
using grpc::experimental::InterceptionHookPoints;

// Holds the first message of an upload before gRPC serializes it, as an interceptor may, until
// release() reads it and lets it go on.
struct HeldWrite {
    std::mutex mutex;
    grpc::experimental::InterceptorBatchMethods* methods = nullptr;

    // The held message's chunk, read now; then the write proceeds.
    std::string release() {
        grpc::experimental::InterceptorBatchMethods* held = nullptr;
        {
            std::lock_guard lock(mutex);
            held = std::exchange(methods, nullptr);
        }
        if (!held) return {};
        // The bytes gRPC will send, whether it serialized the message when handed it or does now.
        std::string chunk;
        if (grpc::ByteBuffer* bytes = held->GetSerializedSendMessage()) {
            std::vector<grpc::Slice> slices;
            std::string wire;
            if (bytes->Dump(&slices).ok())
                for (const grpc::Slice& s : slices) wire.append(reinterpret_cast<const char*>(s.begin()), s.size());
            pb::File file;
            if (file.ParseFromString(wire)) chunk = file.chunk();
        }
        held->Proceed();
        return chunk;
    }
    bool holding() {
        std::lock_guard lock(mutex);
        return methods != nullptr;
    }
};

class HoldingInterceptor : public grpc::experimental::Interceptor {
public:
    explicit HoldingInterceptor(HeldWrite* held) : held_(held) {}
    void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
        if (methods->QueryInterceptionHookPoint(InterceptionHookPoints::PRE_SEND_MESSAGE) && !heldOnce_) {
            heldOnce_ = true;
            std::lock_guard lock(held_->mutex);
            held_->methods = methods;
            return;
        }
        methods->Proceed();
    }

private:
    HeldWrite* held_;
    bool heldOnce_ = false;
};

class HoldingFactory : public grpc::experimental::ClientInterceptorFactoryInterface {
public:
    explicit HoldingFactory(HeldWrite* held) : held_(held) {}
    grpc::experimental::Interceptor* CreateClientInterceptor(grpc::experimental::ClientRpcInfo* info) override {
        if (std::string(info->method()).find("/UploadFile") == std::string::npos) return nullptr;
        return new HoldingInterceptor(held_);
    }

private:
    HeldWrite* held_;
};

void pumpUntil(const std::function<bool()>& done, int ms = 5000) { dorotest::pumpUntil(done, ms); }

TEST(UploadCancel, TheMessageInFlightOutlivesTheCancel) {
    FakeManager manager;
    ASSERT_TRUE(manager.start());
    HeldWrite held;
    std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>> factories;
    factories.push_back(std::make_unique<HoldingFactory>(&held));
    auto raw = grpc::experimental::CreateCustomChannelWithInterceptors(
        manager.address(), grpc::InsecureChannelCredentials(), net::wire::channelArguments(), std::move(factories));
    auto channel =
        std::make_shared<net::ManagedChannel>("127.0.0.1", manager.port(), false, net::wire::wrapChannel(raw));
    net::DoroClientStub stub(channel);

    QObject receiver;
    std::optional<grpc::Status> done;
    net::CallOptions options;
    options.timeout = std::chrono::seconds(30);
    auto call = stub.uploadFile(options, &receiver, [&](grpc::Status s, pb::File::Id) { done = s; });
    const std::string payload(4096, 'x');  // kept out of the small-string buffer
    pb::File first;
    first.set_chunk(payload);
    call->write(first);
    pb::File second;
    second.set_chunk("queued behind the first");
    call->write(second);
    ASSERT_TRUE(held.holding());

    call->cancel();
    // gRPC reads the message it was handed only now.
    EXPECT_EQ(held.release(), payload);

    pumpUntil([&] { return done.has_value(); });
    ASSERT_TRUE(done);
    EXPECT_EQ(done->error_code(), grpc::StatusCode::CANCELLED);
    call.reset();
    pumpUntil([&] { return channel->callCount() == 0; }, 2000);
    EXPECT_EQ(channel->callCount(), 0);
}

}  // namespace
