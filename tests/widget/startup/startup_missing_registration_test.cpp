// The real start-up sequence with one registration it needs taken away: it stops right after the
// registrations, names what is missing, and shows no root view.
#include "doro/bindings/desktop_main_bindings.h"
#include "doro/main/startup.h"

#include "shared/common/utils/log/log_utils.h"
#include "shared/models/manager_config.h"

#include "engine/root_view.h"
#include "kit/deps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <string>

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

    std::string error;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await doro::runStartup({}, nullptr, &view, QString(), &bindings);
        } catch (const kit::DepsError& e) {
            error = e.what();
        }
    };
    QCoro::waitFor(run());
    EXPECT_NE(error.find("ManagerConfig"), std::string::npos) << error;
    EXPECT_EQ(doro::logUtil().memoryLog().count("Start-up stopped: required registration missing: ManagerConfig"), 1)
        << doro::logUtil().memoryLog().toStdString();
    // Nothing after the registrations ran: the console was not handed over to the log file, the
    // stale-service cleanup did not start, and there is no root view.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(doro::logUtil().consoleEnabled());
    EXPECT_FALSE(doro::logUtil().memoryLog().contains("No service is not shut down properly"));
    EXPECT_EQ(view.content(), nullptr);
}

}  // namespace
