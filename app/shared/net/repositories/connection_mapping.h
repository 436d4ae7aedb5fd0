#pragma once

#include "shared/models/control_stream.h"

#include "manager/v25/client.pb.h"

// The control-stream messages as the app's values and back. An absent field reads as its default;
// on the way back an empty or zero value is left absent.
namespace net {

StreamAction toStreamAction(int number);
OnlineConfig toOnlineConfig(const manager::v25::client::Connection_Stream_OnlineConfig& message);
ControlStreamMessage toControlStreamMessage(const manager::v25::client::Connection_Stream& message);
manager::v25::client::Connection_Stream_OnlineConfig toMessage(const OnlineConfig& config);
// An `unknown` action is left absent.
manager::v25::client::Connection_Stream toMessage(const ControlStreamMessage& message);

// Every field is sent, also when empty, except an empty node id.
manager::v25::client::Connection_CreateReq toMessage(const ControlStreamRequest& request);

}  // namespace net
