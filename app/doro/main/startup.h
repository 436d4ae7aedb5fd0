#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace engine {
class BinaryMessenger;
class RootView;
}  // namespace engine

namespace doro {

// The app support sub-directory holding the key-value container.
inline constexpr const char* kKeyValueStoreDirName = "kv_store";
// The window's fixed size at start-up, in logical pixels.
inline constexpr int kWindowHeight = 732;
inline constexpr int kWindowWidth = 384;

// Creates (with parents) and returns the key-value store's directory under `appSupportDir`;
// empty when it cannot be created.
QString ensureKeyValueStoreDir(const QString& appSupportDir);

// The start-up sequence, from nothing to the root view shown in `rootView`. `dataDir` is the
// app's data folder (fonts); empty when there is none.
QCoro::Task<> runStartup(QStringList arguments, engine::BinaryMessenger* messenger, engine::RootView* rootView,
                         QString dataDir = {});

}  // namespace doro
