#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host::platform {

// A link handed from a second instance to the running one over the instance socket: the tag
// 0x4F52564F ("DORO", big-endian), the payload length (32-bit big-endian), then the UTF-8 bytes. An
// empty payload only asks the running instance to come to the front. The receiver answers one byte,
// kDeepLinkFrameAck, once the link is delivered or stored.
inline constexpr uint32_t kDeepLinkFrameTag = 0x4F52564F;
inline constexpr size_t kDeepLinkFrameHeaderBytes = 8;
inline constexpr size_t kMaxDeepLinkFramePayload = 4096;
inline constexpr char kDeepLinkFrameAck = 0x06;

std::string encodeDeepLinkFrame(std::string_view link);

enum class FrameStatus { Incomplete, Complete, Invalid };

// Reads one frame from the start of `buffer`. Complete: `payload` holds the link. Invalid: a wrong
// tag or a length above the limit; the connection is dropped without reading further.
FrameStatus decodeDeepLinkFrame(std::string_view buffer, std::string& payload);

}  // namespace host::platform
