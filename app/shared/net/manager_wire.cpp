#include "shared/net/manager_wire.h"

#include "shared/net/net_error.h"

#include "kit/async.h"
#include "kit/log.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QThread>

namespace net {
namespace {

struct State {
    wire::Library* library = nullptr;
    QString modulePath;
    bool loading = false;
    QString error;
    kit::Completer<> settled;  // completed once a load has ended, either way
};

State& state() {
    static State* s = new State;  // used until the process ends
    return *s;
}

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
    return entry();
}

}  // namespace

void ManagerWire::use(wire::Library& library) {
    State& s = state();
    s.library = &library;
    s.settled.complete();
}

void ManagerWire::useModule(QString path) { state().modulePath = std::move(path); }

void ManagerWire::preload() {
    State& s = state();
    if (s.library || s.loading || s.settled.isCompleted()) return;
    if (s.modulePath.isEmpty()) {
        s.error = QStringLiteral("no wire module is set");
        s.settled.complete();
        return;
    }
    s.loading = true;
    const QString path = s.modulePath;
    QThread* thread = QThread::create([path] {
        QString error;
        wire::Library* library = loadModule(path, &error);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [library, error] {
                State& s = state();
                s.loading = false;
                s.library = library;
                s.error = error;
                if (!library)
                    kit::logWarning(QStringLiteral("gRPC"),
                                    QStringLiteral("cannot load the manager wire: %1").arg(error));
                s.settled.complete();
            },
            Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("wire-load"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

QCoro::Task<wire::Library*> ManagerWire::library() {
    State& s = state();
    if (!s.library) {
        preload();
        kit::Completer<> settled = s.settled;
        co_await settled;
    }
    if (!s.library)
        throw NetException(NetError::exception(QStringLiteral("cannot load the manager wire: %1").arg(s.error)));
    co_return s.library;
}

wire::Library* ManagerWire::loaded() { return state().library; }

void ManagerWire::shutdownAll(std::chrono::milliseconds wait) {
    if (wire::Library* library = state().library) library->shutdownAll(wait);
}

}  // namespace net
