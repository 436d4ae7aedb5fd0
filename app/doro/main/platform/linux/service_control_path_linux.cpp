#include "doro/main/service_query.h"

namespace doro {

// The tunnel service's control program on Linux joins here with the tunnel-service work; until
// then there is no stale service to look for.
QString serviceControlProgramPath() { return {}; }

}  // namespace doro
