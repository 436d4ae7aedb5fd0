/*
 * Serves the byte totals of the tunnel's interface on request and passes a reset on to the counter
 * source. The source does the reading and keeps the state; this code only logs the two numbers and
 * packs them into a list.
 */
#include "host/channels/network_usage_channel.h"

#include <QVariantList>

#include <cstdio>

namespace host {

NetworkUsageChannel::NetworkUsageChannel(engine::BinaryMessenger* messenger,
                                         std::unique_ptr<InterfaceCounters> counters)
    : channel_(messenger, QString::fromLatin1(kName)), counters_(std::move(counters)) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method == QLatin1String("getNetworkUsage")) {
            uint64_t received = 0;
            uint64_t sent = 0;
            // A failed read may have set one of the two already, so both return to zero and the
            // caller gets a list, not an error.
            if (!counters_->read(received, sent)) received = sent = 0;
            std::printf("[Host Debug] Sending: %llu (0x%llx), %llu (0x%llx)\n",
                        static_cast<unsigned long long>(received), static_cast<unsigned long long>(received),
                        static_cast<unsigned long long>(sent), static_cast<unsigned long long>(sent));
            std::fflush(stdout);
            // Sent as signed 64-bit integers; only the position tells received from sent.
            result.success(QVariantList{QVariant::fromValue<qint64>(static_cast<qint64>(received)),
                                        QVariant::fromValue<qint64>(static_cast<qint64>(sent))});
        } else if (call.method == QLatin1String("resetNetworkHistory")) {
            counters_->reset();
            result.success();
        } else {
            result.notImplemented();
        }
    });
}

NetworkUsageChannel::~NetworkUsageChannel() { channel_.setMethodCallHandler({}); }

}  // namespace host
