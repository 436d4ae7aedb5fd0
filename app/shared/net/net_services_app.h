#pragma once

namespace net {

// Wires the manager client to the app's key-value store: the sign-in tokens, the remembered TLS
// choice per host and the last manager address. The start-up registrations call it once the
// store is open; the models, logout, toast, language and version services are wired there too.
void installStoreServices();

}  // namespace net
