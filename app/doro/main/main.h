#pragma once

#include <QString>
#include <QStringList>

namespace engine {
class BinaryMessenger;
class Engine;
class RootView;
}  // namespace engine

namespace doro {

// The app's start-up: runs on the UI thread inside the host's engine and ends by showing the
// root view. `dataDir` is the app's data folder. Returns non-zero when the app cannot start; a
// later failure of the start-up is reported to `engine`.
int appMain(const QStringList& arguments, engine::BinaryMessenger* messenger, engine::RootView* rootView,
            const QString& dataDir = {}, engine::Engine* engine = nullptr);

}  // namespace doro
