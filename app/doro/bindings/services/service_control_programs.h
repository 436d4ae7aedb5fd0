#pragma once

#include <memory>

namespace doro {

class ServiceControl;

// The service control program the tunnel service runs ("sc" verbs: queryex, stop, DELETE).
std::shared_ptr<ServiceControl> makeServiceControlProgram();
// The process killer, given "/PID <pid> /F".
std::shared_ptr<ServiceControl> makeTaskkillProgram();

}  // namespace doro
