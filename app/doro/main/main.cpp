#include "doro/main/main.h"

#include "doro/main/startup.h"

#include "kit/async.h"

namespace doro {

int appMain(const QStringList& arguments, engine::BinaryMessenger* messenger, engine::RootView* rootView,
            const QString& dataDir, engine::Engine* engine) {
    kit::spawn(superviseStartup(runStartup(arguments, messenger, rootView, dataDir), engine), QStringLiteral("main"));
    return 0;
}

}  // namespace doro
