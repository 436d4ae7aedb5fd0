#pragma once

#include "shared/models/control_stream.h"

#include <QByteArray>

#include <optional>

namespace net {

// A control-stream message in its wire form, as the tunnel plug-in passes it on; none when the
// bytes are not one.
std::optional<ControlStreamMessage> parseControlStreamMessage(const QByteArray& bytes);

}  // namespace net
