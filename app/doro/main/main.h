#pragma once

#include <QString>
#include <QStringList>

namespace engine {
class BinaryMessenger;
class RootView;
}  // namespace engine

namespace doro {

// The app's start-up: runs on the UI thread inside the host's engine and ends by showing the
// root view. `dataDir` is the app's data folder. Returns non-zero when the app cannot start.
int appMain(const QStringList& arguments, engine::BinaryMessenger* messenger, engine::RootView* rootView,
            const QString& dataDir = {});

}  // namespace doro
