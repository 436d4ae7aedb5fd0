#include "doro/main/main.h"

#include "doro/main/startup.h"

#include "shared/net/manager_wire.h"

#include "kit/async.h"

namespace doro {

int appMain(const QStringList& arguments, engine::BinaryMessenger* messenger, engine::RootView* rootView,
            const QString& dataDir, engine::Engine* engine) {
    // The manager calls' module sits beside the app module and loads after the first frame.
    net::ManagerWire::useModule(dataDir + QStringLiteral("/doro_wire"));
    kit::spawn(superviseStartup(runStartup(arguments, messenger, rootView, dataDir), engine), QStringLiteral("main"));
    return 0;
}

}  // namespace doro
