// The real start-up sequence with one registration it needs taken away: it stops right after the
// registrations, names what is missing, hands the failure to the engine, and shows no root view.
#include "doro/bindings/desktop_main_bindings.h"
#include "doro/main/startup.h"

#include "shared/common/utils/log/log_utils.h"
#include "shared/models/manager_config.h"

#include "engine/engine.h"
#include "engine/root_view.h"
#include "kit/deps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// The app's registrations, less the manager configuration.
class BindingsWithoutManagerConfig : public kit::Bindings {
public:
    void dependencies() override {
        doro::DesktopMainBindings().dependencies();
        kit::Deps::instance().remove<ManagerConfig>({}, /*force=*/true);
    }
};

TEST(StartupWithAMissingRegistration, StopsAtOnceAndNamesIt) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    engine::RootView view;
    BindingsWithoutManagerConfig bindings;

    engine::Engine engine{engine::EngineProject{}};
    QStringList failures;
    QObject::connect(&engine, &engine::Engine::appFailed, [&](const QString& reason) { failures << reason; });
    QCoro::waitFor(doro::superviseStartup(doro::runStartup({}, nullptr, &view, QString(), &bindings), &engine));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("required registration missing: ManagerConfig")) << failures[0].toStdString();
    EXPECT_EQ(engine.state(), engine::Engine::State::Failed);
    EXPECT_EQ(doro::logUtil().memoryLog().count("] Start-up stopped: required registration missing: ManagerConfig"), 1)
        << doro::logUtil().memoryLog().toStdString();
    // Nothing after the registrations ran: the console was not handed over to the log file, the
    // stale-service cleanup did not start, and there is no root view.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(doro::logUtil().consoleEnabled());
    EXPECT_FALSE(doro::logUtil().memoryLog().contains("No service is not shut down properly"));
    EXPECT_EQ(view.content(), nullptr);
}

}  // namespace
