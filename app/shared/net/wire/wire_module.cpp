#include "shared/net/wire/grpc_wire.h"

// The wire module's one export.
extern "C" __attribute__((visibility("default"))) net::wire::Library* doro_manager_wire() {
    return &net::wire::grpcLibrary();
}
