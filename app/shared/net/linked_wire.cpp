/*
 * Ties the program to the gRPC wire library at link time.
 */
#include "shared/net/linked_wire.h"

#include "shared/net/wire/grpc_wire.h"

namespace net {

wire::Library& linkedWire() { return wire::grpcLibrary(); }

}  // namespace net
