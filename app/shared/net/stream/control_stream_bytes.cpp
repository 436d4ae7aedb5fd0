/*
 * Turns protobuf bytes into the app's message type in two steps, parse then map, so a failed parse
 * never reaches the mapping.
 */
#include "shared/net/stream/control_stream_bytes.h"

#include "shared/net/repositories/connection_mapping.h"

#include "manager/v25/client.pb.h"

namespace net {

std::optional<ControlStreamMessage> parseControlStreamMessage(const QByteArray& bytes) {
    manager::v25::client::Connection_Stream m;
    if (!m.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) return std::nullopt;
    return toControlStreamMessage(m);
}

}  // namespace net
