/*
 * Packs a link into a length-prefixed byte frame and unpacks it again. The decoder keeps no state,
 * so a caller can repeat the call with a longer buffer while the answer is Incomplete.
 */
#include "host/platform/linux/deep_link_frame.h"

namespace host::platform {

namespace {

void putU32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

uint32_t getU32(std::string_view in) {
    uint32_t v = 0;
    // Without the unsigned cast a byte of 0x80 or more could be sign-extended and overwrite the
    // higher bits.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[static_cast<size_t>(i)]);
    return v;
}

}  // namespace

std::string encodeDeepLinkFrame(std::string_view link) {
    std::string out;
    out.reserve(kDeepLinkFrameHeaderBytes + link.size());
    putU32(out, kDeepLinkFrameTag);
    putU32(out, static_cast<uint32_t>(link.size()));
    out.append(link);
    return out;
}

FrameStatus decodeDeepLinkFrame(std::string_view buffer, std::string& payload) {
    // Four bytes are enough to reject a foreign stream, before the length has arrived.
    if (buffer.size() >= 4 && getU32(buffer) != kDeepLinkFrameTag) return FrameStatus::Invalid;
    if (buffer.size() < kDeepLinkFrameHeaderBytes) return FrameStatus::Incomplete;
    const uint32_t length = getU32(buffer.substr(4));
    // Tested before waiting for the payload, so a frame spans at most 8 + 4096 = 4104 bytes.
    if (length > kMaxDeepLinkFramePayload) return FrameStatus::Invalid;
    if (buffer.size() < kDeepLinkFrameHeaderBytes + length) return FrameStatus::Incomplete;
    payload.assign(buffer.substr(kDeepLinkFrameHeaderBytes, length));
    return FrameStatus::Complete;
}

}  // namespace host::platform
