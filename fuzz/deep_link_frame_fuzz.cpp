// A frame on the instance socket, read as the running instance reads it, and the link it carries.
#include "fuzz_check.h"
#include "host/channels/deep_link_rules.h"
#include "host/platform/linux/deep_link_frame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using host::platform::FrameStatus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view buffer(reinterpret_cast<const char*>(data), size);
    std::string payload;
    const FrameStatus status = host::platform::decodeDeepLinkFrame(buffer, payload);
    if (status != FrameStatus::Complete) return 0;

    FUZZ_CHECK(payload.size() <= host::platform::kMaxDeepLinkFramePayload);
    const std::string frame = host::platform::encodeDeepLinkFrame(payload);
    FUZZ_CHECK(buffer.substr(0, frame.size()) == frame);
    // Every shorter piece of the same frame waits for more bytes instead of ending the connection.
    for (size_t cut = 0; cut < frame.size(); cut += 1 + cut / 8) {
        std::string partial;
        FUZZ_CHECK(host::platform::decodeDeepLinkFrame(std::string_view(frame).substr(0, cut), partial) ==
                   FrameStatus::Incomplete);
    }
    if (const auto link = host::sanitizeDeepLink(payload)) FUZZ_CHECK(link->size() <= payload.size());
    return 0;
}
