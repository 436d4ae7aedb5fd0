// The real start-up sequence, in this process, against a temporary app support directory.
#include "doro/bindings/desktop_main_bindings.h"
#include "doro/main/my_app.h"
#include "doro/main/service_cleanup.h"
#include "doro/main/startup.h"

#include "shared/common/i18n/phone_code_helper.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/subscription/base_sub_service.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/net/services/device_service.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"
#include "shared/net/services/virtual_network_service.h"
#include "shared/services/app_version/app_version_service.h"
#include "shared/services/stage_monitor/base_vpn_stage_monitor.h"

#include "engine/root_view.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/log.h"
#include "kit/navigator.h"
#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The six bits for group and others. ANDed with a path's permissions they leave nothing exactly
// when neither has access, whatever the owner's own bits are: 0600 gives an empty set, 0640 leaves
// ReadGroup.
constexpr QFile::Permissions kGroupOrOther =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// The app's registrations, and what they had made when they returned (before any page looks a
// service up).
struct MadeAtRegistration {
    bool subscription = false;
    bool stageMonitor = false;
    bool userService = false;
    bool loginService = false;
    bool deviceService = false;
    bool networkService = false;
    bool nodeCache = false;
};

// Runs the app's own registrations, then records which services already have an instance. The
// record has to be taken here: once start-up goes on, later lookups create the lazy services and
// the difference is gone.
class WatchedBindings : public kit::Bindings {
public:
    void dependencies() override {
        doro::DesktopMainBindings().dependencies();
        kit::Deps& deps = kit::Deps::instance();
        // isPrepared asks without creating. A find() here would make each lazy service on the
        // spot, and every flag would come out true.
        made.subscription = deps.isPrepared<doro::BaseSubService>();
        made.stageMonitor = deps.isPrepared<BaseVpnStageMonitor>();
        made.userService = deps.isPrepared<net::UserService>();
        made.loginService = deps.isPrepared<net::LoginService>();
        made.deviceService = deps.isPrepared<net::DeviceService>();
        made.networkService = deps.isPrepared<VirtualNetworkService>();
        made.nodeCache = deps.isPrepared<NetworkNodeMemoryCache>();
    }
    MadeAtRegistration made;
};

// The sequence runs once per process, as in the app; every test below looks at its outcome.
class StartupSequence : public ::testing::Test {
protected:
    // Called once before the suite's first test. A failed ASSERT returns from this function alone,
    // before the view and the bindings exist.
    static void SetUpTestSuite() {
        data = new QTemporaryDir;
        ASSERT_TRUE(data->isValid());
        // Has to precede runStartup: QStandardPaths derives the app data location from this
        // variable, so the store and the logs land in the temporary directory and not in the
        // user's own.
        qputenv("XDG_DATA_HOME", data->path().toUtf8());
        // A choice made before the store opens is kept over the (empty) file.
        doro::AppVersionStorage::setLanguage(QStringLiteral("zh"));
        view = std::make_unique<engine::RootView>();
        view->resize(384, 732);
        bindings = new WatchedBindings;
        // waitFor spins the event loop until the coroutine ends, so start-up is complete when it
        // returns. With DORO_OUT_DIR unset the data path is plain "/data". The bindings are passed
        // as a raw pointer and remain owned by the suite.
        QCoro::waitFor(doro::runStartup({}, nullptr, view.get(),
                                        qEnvironmentVariable("DORO_OUT_DIR") + QStringLiteral("/data"), bindings));
        QCoreApplication::processEvents();
    }
    // A widget must be destroyed while the QApplication lives. Left to static destruction, the
    // view would go after main has returned.
    static void TearDownTestSuite() { view.reset(); }
    // Null when the view has no content or content of another type, so tests assert it before use.
    // The view itself must exist.
    static doro::MyApp* app() { return qobject_cast<doro::MyApp*>(view->content()); }

    static inline QTemporaryDir* data = nullptr;  // kept to the end of the process: the logger writes there
    static inline std::unique_ptr<engine::RootView> view;
    static inline WatchedBindings* bindings = nullptr;  // kept to the end of the process
};

// What the registrations make at once and what waits for its first lookup, and the logout
// handler's line.
TEST_F(StartupSequence, RegistrationsMakeAtOnceOrAtFirstLookup) {
    // The snapshot is read, not the container, which by now may hold services that start-up or an
    // earlier test looked up.
    const MadeAtRegistration& made = bindings->made;
    EXPECT_TRUE(made.subscription);
    EXPECT_FALSE(made.stageMonitor);
    EXPECT_FALSE(made.userService);
    EXPECT_FALSE(made.loginService);
    EXPECT_FALSE(made.deviceService);
    // The connection controller's constructor looks these up.
    EXPECT_TRUE(made.networkService);
    EXPECT_TRUE(made.nodeCache);
    // The same service that was not made at registration exists as soon as it is looked up.
    EXPECT_NE(kit::Deps::instance().find<BaseVpnStageMonitor>(), nullptr);
    EXPECT_TRUE(doro::logUtil().memoryLog().contains(QString::fromUtf8("DoroLogoutService 已注册为全局登出处理器")));
}

TEST_F(StartupSequence, EndsWithTheRootViewOnTheSplashRoute) {
    ASSERT_NE(app(), nullptr);
    EXPECT_EQ(app()->navigator()->currentRoute(), "/splash");
    // Comparing the whole stack, not just its top, shows that no other page lies under the splash.
    EXPECT_EQ(app()->navigator()->routeNames(), QStringList{"/splash"});
    EXPECT_EQ(app()->windowTitle(), "DORO");
}

TEST_F(StartupSequence, StoreFileIsUserOnlyUnderTheAppSupportDirectory) {
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // With a temporary directory /tmp/x this is /tmp/x/doro, and the store is in
    // /tmp/x/doro/kv_store.
    EXPECT_EQ(appData, data->filePath("doro"));
    doro::KvStore& store = doro::KvStore::instance();
    ASSERT_TRUE(store.isOpen());
    EXPECT_EQ(store.directory(), data->filePath("doro/kv_store"));
    // The file is read from disk below, so writes still pending in the store have to be finished
    // first.
    QCoro::waitFor(store.flush());
    ASSERT_TRUE(QFileInfo::exists(store.filePath()));
    EXPECT_EQ(QFile::permissions(store.filePath()) & kGroupOrOther, QFile::Permissions());
    EXPECT_EQ(QFile::permissions(store.directory()) & kGroupOrOther, QFile::Permissions());
    // What the start hooks wrote reached the file.
    QFile file(store.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray json = file.readAll();
    // This is a match on raw text, so the space after the colon counts: compact JSON would not
    // match. The value is the one set before the store opened.
    EXPECT_TRUE(json.contains("\"selected_language\": \"zh\"")) << json.constData();
    EXPECT_TRUE(json.contains("\"app_version\": \"business\"")) << json.constData();
}

TEST_F(StartupSequence, LinesReachTheDaysLogFileAndTheUserModel) {
    doro::LogUtils& logger = doro::logUtil();
    EXPECT_TRUE(logger.isInitialized());
    // The console is switched off once the log file takes over, so a line missing from the file
    // would not show up there either.
    EXPECT_FALSE(logger.consoleEnabled());
    EXPECT_EQ(logger.logDirectory(), data->filePath("doro/logs"));
    // The stale-service cleanup runs unawaited and is registered, so that a tunnel start can await
    // its end; it starts once the first frame is drawn, and its one line is logged by then (no
    // control program sits next to the test binary).
    auto* cleanup = kit::Deps::instance().tryFind<doro::ServiceCleanup>();
    ASSERT_NE(cleanup, nullptr);
    // One object is registered under two types: the concrete class used here for its state, and
    // the type through which others look it up.
    EXPECT_EQ(kit::Deps::instance().tryFind<StaleServiceCleanup>(), cleanup);
    EXPECT_GE(view->frameCount(), 1);
    // qWaitFor keeps the event loop running while it polls, which lets the cleanup start; after
    // five seconds it gives up and returns false.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cleanup->isStarted(); }, 5000));
    QCoro::waitFor(cleanup->done());
    EXPECT_TRUE(logger.memoryLog().contains("No service is not shut down properly"));
    kit::log(kit::LogLevel::Info, QStringLiteral("test"), QStringLiteral("kit line through the app logger"));
    // File writes finish later than the logging call. Without this wait the line just logged could
    // be absent from the text read below.
    QCoro::waitFor(logger.waitForPendingWrites());

    const QString today =
        QDir(logger.logDirectory())
            .filePath(QStringLiteral("doro-") + kit::Clock::instance().now().date().toString("yyyyMMdd") +
                      QStringLiteral(".txt"));
    EXPECT_EQ(logger.currentLogFile(), today);
    QFile file(today);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("No service is not shut down properly")) << text.toStdString();
    EXPECT_TRUE(text.contains("kit line through the app logger")) << text.toStdString();

    auto* user = kit::Deps::instance().find<UserModel>();
    // The model receives the log later than the logger does. Both sides are read afresh at each
    // poll, so a line logged in between merely delays the match.
    EXPECT_TRUE(QTest::qWaitFor([&] { return user->memoryLog() == logger.memoryLog(); }, 2000));
    EXPECT_TRUE(user->memoryLog().contains("kit line through the app logger"));
}

TEST_F(StartupSequence, RegistersTheServicesThatExist) {
    kit::Deps& deps = kit::Deps::instance();
    EXPECT_TRUE(deps.isPrepared<UserModel>());
    EXPECT_TRUE(deps.isPrepared<AppVersionService>());
    EXPECT_TRUE(deps.isPrepared<doro::DoroManager>());
    EXPECT_TRUE(deps.isPrepared<ManagerConfig>());
    EXPECT_EQ(AppVersionService::instance(), deps.find<AppVersionService>());
    // With no address given, the configuration falls back to the one the manager holds.
    EXPECT_EQ(ManagerConfig::instance()->resolveManagerAddress(std::nullopt),
              deps.find<doro::DoroManager>()->address());
    // Permanent: a second registration cannot replace them.
    EXPECT_THROW(deps.put(std::make_shared<UserModel>(), {}, true), kit::DepsError);
}

TEST_F(StartupSequence, StoredLanguageDecidesTheFirstFrameAndSwitchesLive) {
    ASSERT_NE(app(), nullptr);
    // One language with what four separate consumers of it must show: the translations, the
    // application font, the phone code and the version service.
    struct Expect {
        const char* language;
        const char* username;
        const char* fontFamily;
        const char* phoneCode;
        bool chinese;
    };
    const Expect zh{"zh", "用户名", "SourceHanSansCN", "+86", true};
    const Expect en{"en", "Username", "OpenSans", "+1", false};
    auto check = [](const Expect& e) {
        EXPECT_EQ(kit::tr("username"), QString::fromUtf8(e.username)) << e.language;
        EXPECT_EQ(QApplication::font().family(), e.fontFamily) << e.language;
        EXPECT_EQ(PhoneCodeHelper::getCurrentPhoneCode(), e.phoneCode) << e.language;
        EXPECT_EQ(AppVersionService::instance()->isChinese(), e.chinese) << e.language;
    };
    check(zh);

    // The spy is connected before the change, so it counts signals from both steps below: storing
    // the choice and the app becoming active. Together they must give exactly one.
    QSignalSpy changed(&kit::Translations::instance(), &kit::Translations::languageChanged);
    QWidget* page = app()->navigator()->currentPage();
    doro::AppVersionStorage::setLanguage(QStringLiteral("en"));
    AppVersionService::instance()->didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_EQ(changed.count(), 1);
    check(en);
    EXPECT_EQ(app()->navigator()->currentPage(), page);  // switched in place, nothing rebuilt the stack

    // Back to the language set up for the suite. The store and the services are shared by the
    // whole process, and the store test expects "zh" in the file whichever order the tests run in.
    doro::AppVersionStorage::setLanguage(QStringLiteral("zh"));
    AppVersionService::instance()->didChangeAppLifecycleState(Qt::ApplicationActive);
    check(zh);
}

TEST_F(StartupSequence, ASecondEngineInTheProcessOnlyGetsItsRootView) {
    auto* user = kit::Deps::instance().find<UserModel>();
    engine::RootView second;
    // No bindings are passed, and the registrations of the first run are still in place. The same
    // UserModel pointer afterwards shows that this run did not replace them.
    QCoro::waitFor(doro::runStartup({}, nullptr, &second));
    auto* secondApp = qobject_cast<doro::MyApp*>(second.content());
    ASSERT_NE(secondApp, nullptr);
    EXPECT_EQ(secondApp->navigator()->currentRoute(), "/splash");
    EXPECT_EQ(kit::Deps::instance().find<UserModel>(), user);
    QCoro::waitFor(doro::logUtil().waitForPendingWrites());
    // An error that is caught and logged would not fail the wait above, so the log is searched
    // too.
    EXPECT_FALSE(doro::logUtil().memoryLog().contains("Unhandled error"));
}

}  // namespace
