#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace engine {
class BinaryMessenger;
class Engine;
class RootView;
}  // namespace engine

namespace kit {
class Bindings;
}

namespace doro {

// The app support sub-directory holding the key-value container.
inline constexpr const char* kKeyValueStoreDirName = "kv_store";

// Creates (with parents) and returns the key-value store's directory under `appSupportDir`;
// empty when it cannot be created.
QString ensureKeyValueStoreDir(const QString& appSupportDir);

// The start-up sequence, from nothing to the root view shown in `rootView`. `dataDir` is the
// app's data folder (fonts); empty when there is none. `bindings` makes the registrations
// (DesktopMainBindings when none is given). Fails with kit::DepsError, before any later step,
// when a registration it needs is missing.
QCoro::Task<> runStartup(QStringList arguments, engine::BinaryMessenger* messenger, engine::RootView* rootView,
                         QString dataDir = {}, kit::Bindings* bindings = nullptr);

// Awaits `startup`; an exception that escapes it is handed to `engine` as the app's failure, whose
// reason the host logs before it exits with code 1. Without an engine the failure is only logged.
QCoro::Task<> superviseStartup(QCoro::Task<> startup, engine::Engine* engine);

}  // namespace doro
