// A wire module built for another version of the wire's interfaces: the loader reads its version
// and uses nothing else of it.
#include "shared/net/wire/manager_wire.h"

namespace {

class OtherAbiLibrary final : public net::wire::Library {
public:
    int abiVersion() const override { return kAbiVersion + 1; }
    // Unreachable: a library of another version is refused before any use.
    std::shared_ptr<net::wire::Channel> createChannel(const net::wire::ChannelSettings&) override { return nullptr; }
    void shutdownAll(std::chrono::milliseconds) override {}
    bool isShutDown() const override { return true; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) net::wire::Library* doro_manager_wire() {
    static OtherAbiLibrary library;
    return &library;
}
