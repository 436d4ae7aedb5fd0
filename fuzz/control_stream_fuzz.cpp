// A control-stream message in its wire form, as the tunnel plug-in passes on what the manager sent.
#include "fuzz_check.h"
#include "shared/net/repositories/connection_mapping.h"
#include "shared/net/stream/control_stream_bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<ControlStreamMessage> parsed = net::parseControlStreamMessage(bytes);
    if (!parsed) return 0;

    // What the app read survives its own way back to the wire and in again; an unknown action
    // is left absent on the way back, so it is compared apart.
    const std::string wire = net::toMessage(*parsed).SerializeAsString();
    const std::optional<ControlStreamMessage> again =
        net::parseControlStreamMessage(QByteArray(wire.data(), static_cast<qsizetype>(wire.size())));
    FUZZ_CHECK(again.has_value());
    ControlStreamMessage expected = *parsed;
    if (expected.action == StreamAction::unknown) expected.action = again->action;
    FUZZ_CHECK(*again == expected);
    return 0;
}
