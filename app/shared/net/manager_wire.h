#pragma once

#include "shared/net/wire/manager_wire.h"

#include "kit/async.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace net {

// Loads the wire module at `path` (a file name without its suffix) once, on a thread of its own.
// Used on the Qt thread; a load still running when the loader goes finishes unseen.
class WireLoader {
public:
    explicit WireLoader(QString path);

    // Starts the load, once.
    void start();
    // The library, once loaded; throws NetException when the module cannot be loaded.
    QCoro::Task<wire::Library*> library();
    // The library when it is loaded, else null.
    wire::Library* loaded() const;

private:
    struct State {
        QString path;
        bool started = false;
        wire::Library* library = nullptr;
        QString error;
        kit::Completer<> settled;  // completed once the load has ended, either way
    };
    std::shared_ptr<State> state_;
};

// Where the manager calls of the process go: the wire library, either linked in or loaded from
// the wire module (its libraries cost the first frame some 25 ms when they load with the app).
// Used on the Qt thread.
class ManagerWire {
public:
    // A library linked into the program; usable at once.
    static void use(wire::Library& library);
    // The wire module at `path`, loaded by preload() or by the first call that needs it.
    static void useModule(QString path);

    // Starts loading the module now, if it is not loaded or loading.
    static void preload();
    // The library, once loaded; throws NetException when there is none.
    static QCoro::Task<wire::Library*> library();

    // Cancels every call in flight and waits (bounded) for their completions; when the
    // application quits.
    static void shutdownAll(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
};

}  // namespace net
