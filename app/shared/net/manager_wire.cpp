/*
 * Finds the wire library that manager calls run through and hands it to coroutines. A linked
 * library is returned at once; otherwise a loader thread opens the module, checks it and posts the
 * outcome to the application's thread, where waiting callers resume. The choice lives in one
 * process-wide record, so use() or useModule() must come before library(), which throws when
 * neither was called. The loader's state needs no lock as long as its callers stay on the
 * application's thread.
 */
#include "shared/net/manager_wire.h"

#include "shared/net/net_error.h"

#include "kit/log.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QThread>

namespace net {
namespace {

// On the loading thread; the library stays mapped until the process ends.
wire::Library* loadModule(const QString& path, QString* error) {
    QLibrary module(path);
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load()) {
        *error = module.errorString();
        return nullptr;
    }
    auto entry = reinterpret_cast<wire::LibraryEntry>(module.resolve(wire::kLibraryEntrySymbol));
    if (!entry) {
        *error = QStringLiteral("%1 has no entry %2").arg(path, QLatin1String(wire::kLibraryEntrySymbol));
        return nullptr;
    }
    wire::Library* library = entry();
    // Compared before the library is handed out, because a module built against another interface
    // layout could not be called correctly. A null library skips this check and gets its own
    // message below.
    if (library && library->abiVersion() != wire::Library::kAbiVersion) {
        *error = QStringLiteral("%1 is built for wire ABI version %2, this program for version %3")
                     .arg(path)
                     .arg(library->abiVersion())
                     .arg(wire::Library::kAbiVersion);
        return nullptr;
    }
    if (!library) *error = QStringLiteral("%1 gave no library").arg(path);
    return library;
}

NetError noWire(const QString& why) {
    return NetError::exception(QStringLiteral("cannot load the manager wire: %1").arg(why));
}

struct Process {
    wire::Library* linked = nullptr;
    std::unique_ptr<WireLoader> loader;
};

Process& process() {
    static Process* p = new Process;  // used until the process ends
    return *p;
}

}  // namespace

WireLoader::WireLoader(QString path) : state_(std::make_shared<State>()) { state_->path = std::move(path); }

void WireLoader::start() {
    // The flag stays set after a failed load, so later library() calls throw the stored error
    // instead of loading again.
    if (state_->started) return;
    state_->started = true;
    // The thread gets a weak reference and a copy of the path, so it never reads the shared state.
    // A coroutine suspended in library() holds a strong reference and is still answered after its
    // loader was replaced.
    std::weak_ptr<State> weak = state_;
    const QString path = state_->path;
    QThread* thread = QThread::create([weak, path] {
        QString error;
        wire::Library* library = loadModule(path, &error);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;  // the process is ending
        QMetaObject::invokeMethod(
            app,
            [weak, library, error] {
                std::shared_ptr<State> s = weak.lock();
                if (!s) return;
                // Library and error are stored before settled completes, since the resumed waiters
                // read both.
                s->library = library;
                s->error = error;
                if (!library) kit::logWarning(QStringLiteral("gRPC"), noWire(error).message());
                s->settled.complete();
            },
            Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("wire-load"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

QCoro::Task<wire::Library*> WireLoader::library() {
    std::shared_ptr<State> s = state_;
    if (!s->library) {
        start();
        kit::Completer<> settled = s->settled;
        co_await settled;
    }
    if (!s->library) throw NetException(noWire(s->error));
    co_return s->library;
}

wire::Library* WireLoader::loaded() const { return state_->library; }

void ManagerWire::use(wire::Library& library) { process().linked = &library; }

void ManagerWire::useModule(QString path) { process().loader = std::make_unique<WireLoader>(std::move(path)); }

void ManagerWire::preload() {
    if (Process& p = process(); !p.linked && p.loader) p.loader->start();
}

QCoro::Task<wire::Library*> ManagerWire::library() {
    Process& p = process();
    if (p.linked) co_return p.linked;
    if (!p.loader) throw NetException(noWire(QStringLiteral("no wire module is set")));
    wire::Library* library = co_await p.loader->library();
    co_return library;
}

void ManagerWire::shutdownAll(std::chrono::milliseconds wait) {
    Process& p = process();
    // The linked library takes precedence, as in library(). A module not yet loaded has served no
    // call, so there is nothing to wait for.
    if (p.linked) p.linked->shutdownAll(wait);
    else if (p.loader && p.loader->loaded()) p.loader->loaded()->shutdownAll(wait);
}

}  // namespace net
