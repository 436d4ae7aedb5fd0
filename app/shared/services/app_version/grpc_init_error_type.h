#pragma once

// Result of joining a manager: one type shared with the manager client.
#include "shared/net/grpc_init_error_type.h"

using GrpcInitErrorType = net::GrpcInitErrorType;
