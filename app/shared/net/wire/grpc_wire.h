#pragma once

#include "shared/net/wire/manager_wire.h"

#include <grpcpp/channel.h>
#include <grpcpp/support/channel_arguments.h>

#include <memory>

namespace net::wire {

// The wire over gRPC's completion-queue API, the one implementation of Library. Linked into the
// wire module, and into tests directly.
Library& grpcLibrary();

// The arguments of every channel made by grpcLibrary().createChannel().
grpc::ChannelArguments channelArguments();

// A channel of the wire over a gRPC channel made elsewhere (with interceptors, say).
std::shared_ptr<Channel> wrapChannel(std::shared_ptr<grpc::Channel> channel);

}  // namespace net::wire
