#pragma once

#include "engine/method_channel.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace host {

// Bytes received and sent by the tunnel's network interface since it came up.
class InterfaceCounters {
public:
    virtual ~InterfaceCounters() = default;
    // False when the interface is not there or its counters cannot be read.
    virtual bool read(uint64_t& received, uint64_t& sent) = 0;
    // Forgets what earlier readings learnt; the next reading takes the counters as they are.
    virtual void reset() = 0;
};

// "network_usage": "getNetworkUsage" answers [received, sent] (0 and 0 without the interface),
// "resetNetworkHistory" answers null.
class NetworkUsageChannel {
public:
    static constexpr const char* kName = "network_usage";

    NetworkUsageChannel(engine::BinaryMessenger* messenger, std::unique_ptr<InterfaceCounters> counters);
    ~NetworkUsageChannel();
    NetworkUsageChannel(const NetworkUsageChannel&) = delete;
    NetworkUsageChannel& operator=(const NetworkUsageChannel&) = delete;

private:
    engine::MethodChannel channel_;
    std::unique_ptr<InterfaceCounters> counters_;
};

// This platform's counters of the interface named `interfaceName`.
std::unique_ptr<InterfaceCounters> makeInterfaceCounters(const QString& interfaceName);

}  // namespace host
