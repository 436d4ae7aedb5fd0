#pragma once

#include "shared/net/wire/manager_wire.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace net {

// Where the manager calls of the process go: the wire library, either linked in or loaded from
// the wire module on a thread of its own (its libraries cost the first frame some 25 ms when they
// load with the app). Used on the Qt thread.
class ManagerWire {
public:
    // A library linked into the program; usable at once.
    static void use(wire::Library& library);
    // The wire module at `path` (a file name without its suffix), loaded by preload() or by the
    // first call that needs it.
    static void useModule(QString path);

    // Starts loading the module now, if it is not loaded or loading.
    static void preload();
    // The library, once loaded; throws NetException when it cannot be loaded.
    static QCoro::Task<wire::Library*> library();
    // The library when it is loaded, else null.
    static wire::Library* loaded();

    // Cancels every call in flight and waits (bounded) for their completions; when the
    // application quits.
    static void shutdownAll(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
};

}  // namespace net
