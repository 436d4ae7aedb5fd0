#include "shared/net/manager_wire.h"
#include "shared/net/wire/grpc_wire.h"

namespace {

// Programs that link the manager client themselves (tests, benchmarks) make their calls over the
// wire linked in; the app module loads it as a module instead.
const bool kInstalled = (net::ManagerWire::use(net::wire::grpcLibrary()), true);

}  // namespace
