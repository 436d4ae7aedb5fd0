#pragma once

#include "shared/net/wire/manager_wire.h"

namespace net {

// The wire linked into the program itself, for programs that call the manager without the wire
// module (tests, benchmarks): their main() hands it to ManagerWire::use() before any call.
wire::Library& linkedWire();

}  // namespace net
