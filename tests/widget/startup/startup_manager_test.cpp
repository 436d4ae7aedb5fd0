// The real start-up sequence, in this process, with a fake manager stored as the last manager and
// a stored session: what the manager client reaches through the registrations.
#include "doro/main/startup.h"

#include "fake_manager.h"

#include "shared/base/external_url.h"
#include "shared/common/manager/connection_history_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/models/device_enums.h"
#include "shared/models/device_model.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/login/common_login_controller.h"
#include "shared/modules/more_settings/url_launcher_channel.h"
#include "shared/net/check_version_compatibility.h"
#include "shared/net/doro_client_methods.h"
#include "shared/net/error_code_messages.h"
#include "shared/net/grpc_client.h"
#include "shared/net/grpc_error_message.h"
#include "shared/net/interceptors/token_refresh_interceptor.h"
#include "shared/net/net_services.h"
#include "shared/net/repositories/base_repository.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/virtual_network_service.h"
#include "shared/services/app_version/app_version_service.h"
#include "shared/services/app_version/version_checker.h"
#include "shared/services/error_manager/error_manager.h"
#include "vexa_components/vexa/core/text_block.h"

#include "engine/root_view.h"
#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

namespace pb = manager::v25::client;
using fake::FakeManager;

// The four values differ, so a test can tell which token a call carried, and the log test can
// search for each one.
const QString kAccessToken = QStringLiteral("stored-access-7f3a9c0e");
const QString kRefreshToken = QStringLiteral("stored-refresh-51d2e8b4");
const QString kRenewedAccess = QStringLiteral("renewed-access-c41f07aa");
const QString kRenewedRefresh = QStringLiteral("renewed-refresh-9b3e6d12");

// A missing key gives a marker instead of an empty string, so an absent header cannot be confused
// with one sent empty.
std::string metadataValue(const FakeManager::Call& call, const std::string& key) {
    auto it = call.metadata.find(key);
    return it == call.metadata.end() ? std::string("<absent>") : it->second;
}

// The feedback flag and the file size vary so that a test can tell which reply the app has loaded:
// true and 2048 is the suite's default, false and 4096 the joined manager's. The default version
// sets no limits. The two login methods and the extensions png and log are what the load test
// expects back.
std::shared_ptr<pb::GlobalConfig> globalConfig(bool feedback, int maxFileSize, pb::GlobalConfig::Version version = {}) {
    auto c = std::make_shared<pb::GlobalConfig>();
    c->mutable_login_methods()->set_self_registration(true);
    c->mutable_login_methods()->add_methods(pb::Auth::CREDENTIAL_EMAIL_CODE);
    c->mutable_login_methods()->add_methods(pb::Auth::CREDENTIAL_USERNAME_PASSWORD);
    c->mutable_subscription_config()->set_enabled(false);
    c->mutable_feedback_config()->set_enabled(feedback);
    c->mutable_file_config()->set_max_file_size(maxFileSize);
    c->mutable_file_config()->add_supported_file_extensions("png");
    c->mutable_file_config()->add_supported_file_extensions("log");
    *c->mutable_version() = std::move(version);
    return c;
}

std::shared_ptr<pb::User::Info> demoUser() {
    auto u = std::make_shared<pb::User::Info>();
    u->set_username("demo");
    return u;
}

// Resumes once the task ended, whether or not it threw.
void waitQuietly(QCoro::Task<> task) {
    // The task is a parameter and not a capture, so it lives in the coroutine's own frame until it
    // ends. An exception is dropped here because this is used in the clean-up, where the steps
    // that follow still have to run.
    auto wrap = [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {}
    };
    QCoro::waitFor(wrap(std::move(task)));
}

// The operating system's locale until a test sets one.
class SwitchableLocale : public SystemLocale {
public:
    // Empty means the system's locale. The language test sets it for each case and resets it
    // afterwards, since the object is shared by the suite.
    std::optional<QLocale> locale;
    QLocale current() const override { return locale.value_or(QLocale::system()); }
};

// The start-up runs once for the whole suite, so the tests share the registry, the client, the
// stored session and the view. A test that changes stored tokens, registrations or static flags
// has to put them back itself; TearDown restores just the manager's two default replies and its
// call record.
class StartupWithManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data = new QTemporaryDir;
        ASSERT_TRUE(data->isValid());
        // This has to come before the stores below are used, because Qt takes its data locations
        // from this variable on Linux. Set later, the run could read and write the developer's own
        // data.
        qputenv("XDG_DATA_HOME", data->path().toUtf8());
        manager = std::make_unique<FakeManager>();
        ASSERT_TRUE(manager->start());
        manager->setReply("GetGlobalConfiguration", FakeManager::Reply::ok(globalConfig(true, 2048)));
        manager->setReply("UserGet", FakeManager::Reply::ok(demoUser()));
        // What an earlier run left: the last manager joined and a session.
        doro::ConnectionHistoryManager(doro::KvStore::instance()).addLastConnection(address());
        doro::UserLoginStorage::setAccessToken(kAccessToken);
        doro::UserLoginStorage::setRefreshToken(kRefreshToken);

        view = std::make_unique<engine::RootView>();
        // The start-up reads the device locale through it.
        kit::Deps::instance().put<SystemLocale>(std::shared_ptr<SystemLocale>(&device, [](SystemLocale*) {}), {}, true);
        QCoro::waitFor(
            doro::runStartup({}, nullptr, view.get(), qEnvironmentVariable("DORO_OUT_DIR") + QStringLiteral("/data")));
        // Events still queued by the start-up run before the count is taken, so a request they
        // cause is counted too.
        QCoreApplication::processEvents();
        callsDuringStartup = static_cast<int>(manager->calls().size());
    }
    static void TearDownTestSuite() {
        // The channel is closed while the manager still runs, and a failed shutdown does not keep
        // the manager from being stopped. Without a client or a live channel there is nothing to
        // close.
        if (auto* client = kit::Deps::instance().tryFind<net::GrpcClient>(); client && client->liveChannel())
            waitQuietly(client->shutdown(QStringLiteral("test"), std::chrono::milliseconds(1000)));
        view.reset();
        manager->stop();
        manager.reset();
    }
    // Puts back the two replies that tests replace most and clears the recorded calls, so that
    // call counts in the next test start from zero. A reply set for another method is not put back
    // here.
    void TearDown() override {
        manager->setReply("GetGlobalConfiguration", FakeManager::Reply::ok(globalConfig(true, 2048)));
        manager->setReply("UserGet", FakeManager::Reply::ok(demoUser()));
        manager->clearCalls();
    }

    static QString address() { return QString::fromStdString(manager->address()); }
    static net::GrpcClient* client() { return kit::Deps::instance().find<net::GrpcClient>(); }

    // UserGet through the call wrapper, with the options of its method (the token read per attempt).
    static net::ApiResult<pb::User::Info> userGet() {
        // The repository is a local, which is enough because waitFor returns after the call has
        // ended.
        net::BaseRepository repository;
        // Stub and options come in as arguments instead of being captured, so a repeated attempt
        // works with the options it is handed at that moment.
        net::AttemptFn<pb::User::Info> call = [](net::DoroClientStub& stub, net::CallOptions options) {
            return stub.userGet(pb::Empty(), std::move(options));
        };
        return QCoro::waitFor(repository.apiCall<pb::User::Info>(net::MethodRule::get("UserGet"), call));
    }

    static inline QTemporaryDir* data = nullptr;  // kept to the end of the process: the logger writes there
    static inline std::unique_ptr<FakeManager> manager;
    static inline std::unique_ptr<engine::RootView> view;
    // Stays at -1 until the start-up has finished, so a set-up that stopped early cannot pass the
    // check for 0 calls.
    static inline int callsDuringStartup = -1;
    // Registered with a deleter that does nothing, because this static object, not the registry,
    // owns the locale.
    static inline SwitchableLocale device;
};

// Declared first: the client is still unconnected here and restores the stored last manager.
TEST_F(StartupWithManager, LoadFillsTheConfigurationFromTheStoredManager) {
    kit::Deps& deps = kit::Deps::instance();
    ASSERT_TRUE(deps.isPrepared<net::GrpcClient>());
    // Registering a second client must throw. Otherwise it could displace the one that the
    // start-up prepared and that other registered parts may already use.
    EXPECT_THROW(deps.put(std::make_shared<net::GrpcClient>(net::NetServices::fromRegistry(deps)), {}, true),
                 kit::DepsError);
    EXPECT_EQ(callsDuringStartup, 0);  // start-up itself asks the manager nothing
    EXPECT_FALSE(client()->hasConfiguredEndpoint());

    ManagerConfig* config = ManagerConfig::instance();
    ASSERT_NE(config, nullptr);
    // Loading also connects: no address is passed in this test, so the host and port checked below
    // can come just from the last connection that the suite's set-up stored.
    QCoro::waitFor(config->load());

    EXPECT_EQ(client()->grpcHost(), "127.0.0.1");
    EXPECT_EQ(client()->grpcPort(), manager->port());
    EXPECT_FALSE(client()->useTls());
    EXPECT_TRUE(client()->grpcConnected());

    ASSERT_TRUE(config->loginMethods().has_value());
    EXPECT_EQ(config->loginMethods()->methods.size(), 2);
    EXPECT_TRUE(config->selfRegistration());
    EXPECT_FALSE(config->subscriptionEnabled());
    EXPECT_TRUE(config->feedbackEnabled());
    EXPECT_EQ(config->maxFileSize(), 2048);
    EXPECT_EQ(config->supportedFileExtensions(), (QList<QString>{"png", "log"}));

    const auto calls = manager->calls("GetGlobalConfiguration");
    // Without this check the loop below would pass when no request had arrived at all.
    ASSERT_FALSE(calls.empty());
    const std::string os = DeviceOsExtension::value(DeviceModel::getCurrentDeviceOs()).toStdString();
    for (const auto& call : calls) {
        // The cast gives null for a request of another type, and the assertion then stops the test
        // before it is dereferenced.
        auto* request = dynamic_cast<pb::Device::Type*>(call.requests.at(0).get());
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->type(), os);
        // The configuration is asked for without a token, although one is already stored.
        EXPECT_EQ(metadataValue(call, "authorization"), "<absent>");
    }
}

TEST_F(StartupWithManager, JoiningAManagerLoadsItsConfiguration) {
    // Both values differ from the suite's default reply, so they can appear in the model just by
    // way of this join. The test does not call load() itself.
    manager->setReply("GetGlobalConfiguration", FakeManager::Reply::ok(globalConfig(false, 4096)));
    EXPECT_EQ(QCoro::waitFor(client()->initializeGrpcFromAddress(address(), false)), net::GrpcInitErrorType::success);
    ManagerConfig* config = ManagerConfig::instance();
    EXPECT_FALSE(config->feedbackEnabled());
    EXPECT_EQ(config->maxFileSize(), 4096);
    EXPECT_EQ(manager->callCount("GetGlobalConfiguration"), 1);
}

TEST_F(StartupWithManager, VersionLimitsDecideTheJoin) {
    const QString current = DeviceModel::packageVersion();
    struct Case {
        const char* name;
        std::function<void(pb::GlobalConfig::Version&)> limits;
        net::GrpcInitErrorType expected;
    };
    // The limits are chosen to lie far on either side of the running version: a minimum of 999.0.0
    // is above it and forces an update, a maximum of 0.0.1 is below it and is incompatible. A
    // newer latest version alone does not stop the join. The last case lists the running version
    // itself.
    const Case cases[] = {
        {"no limits", [](pb::GlobalConfig::Version&) {}, net::GrpcInitErrorType::success},
        {"newer latest", [](pb::GlobalConfig::Version& v) { v.set_latest("999.0.0"); },
         net::GrpcInitErrorType::success},
        {"minimum above", [](pb::GlobalConfig::Version& v) { v.set_minimum("999.0.0"); },
         net::GrpcInitErrorType::forceUpdate},
        {"maximum below", [](pb::GlobalConfig::Version& v) { v.set_maximum("0.0.1"); },
         net::GrpcInitErrorType::incompatible},
        {"listed for update", [&](pb::GlobalConfig::Version& v) { v.add_force_updates(current.toStdString()); },
         net::GrpcInitErrorType::forceUpdate},
    };
    for (const Case& c : cases) {
        // A new message for each case keeps the limits of one case out of the next.
        pb::GlobalConfig::Version version;
        c.limits(version);
        manager->setReply("GetGlobalConfiguration", FakeManager::Reply::ok(globalConfig(true, 2048, version)));
        // The cases also build on each other: "newer latest" leaves the client connected, so the
        // refused "minimum above" that follows has to end an existing connection and not merely
        // avoid opening one.
        const auto result = QCoro::waitFor(client()->initializeGrpcFromAddress(address(), true));
        EXPECT_EQ(result, c.expected) << c.name;
        // A refused version leaves no connection behind.
        EXPECT_EQ(client()->grpcConnected(), c.expected == net::GrpcInitErrorType::success) << c.name;
    }
}

// The version dialog's parts as the start-up registered them, not owned.
static VersionDialogEnvironment registeredVersionEnvironment() {
    kit::Deps& deps = kit::Deps::instance();
    VersionDialogEnvironment env;
    // The empty first argument makes a shared_ptr that points at the registered object without
    // owning it, so dropping the environment deletes nothing. It must not be used after the
    // registration is gone. A part that is not registered gives a null pointer, which the callers
    // check for.
    env.navigation =
        std::shared_ptr<VersionDialogNavigation>(std::shared_ptr<void>(), deps.tryFind<VersionDialogNavigation>());
    env.session = std::shared_ptr<VersionDialogSession>(std::shared_ptr<void>(), deps.tryFind<VersionDialogSession>());
    env.browser = std::shared_ptr<VersionDialogBrowser>(std::shared_ptr<void>(), deps.tryFind<VersionDialogBrowser>());
    return env;
}

TEST_F(StartupWithManager, VersionDialogActionsReachTheClient) {
    const VersionDialogEnvironment env = registeredVersionEnvironment();
    // A missing registration ends the test here, before the null part would be used.
    ASSERT_TRUE(env.session && env.navigation && env.browser);
    pb::GlobalConfig::Version version;
    version.set_minimum("999.0.0");
    manager->setReply("GetGlobalConfiguration", FakeManager::Reply::ok(globalConfig(true, 2048, version)));
    // The argument decides whether the join compares versions. The manager now demands 999.0.0, so
    // a join that does check is refused.
    auto join = [](bool checkVersion) {
        return QCoro::waitFor(client()->initializeGrpcFromAddress(address(), checkVersion));
    };
    // The switch-manager action on the home page lets the next join skip its check, once.
    env.session->setSkipNextCheck();
    // The first join passes in spite of the minimum because it uses up the skip flag; the second
    // one, with the same arguments, is checked again and refused.
    EXPECT_EQ(join(true), net::GrpcInitErrorType::success);
    EXPECT_EQ(join(true), net::GrpcInitErrorType::forceUpdate);
    // Elsewhere it closes the connection before the manager page opens.
    EXPECT_EQ(join(false), net::GrpcInitErrorType::success);
    // The join without a check was needed because the refused one left no connection; shutting
    // down would otherwise have nothing to close.
    ASSERT_NE(client()->liveChannel(), nullptr);
    QCoro::waitFor(env.session->shutdownManagerConnection());
    EXPECT_EQ(client()->liveChannel(), nullptr);
    EXPECT_FALSE(client()->grpcConnected());
}

class RecordingBrowser : public doro::UrlLauncher {
public:
    // Records the address instead of opening it, so no real browser starts during the test.
    void launch(const QUrl& url) override { opened << url; }
    QList<QUrl> opened;
};

// The home page with nothing to go back to.
class HomeRoute : public VersionDialogNavigation {
public:
    // This route is what makes switchManager take its home-page path, which signs out and sets the
    // flags for the next sign-in.
    QString currentRoute() const override { return QStringLiteral("/home"); }
    QString previousRoute() const override { return {}; }
    bool canGoBack() const override { return false; }
    void goBack() override {}
    void pushRoute(const QString&) override {}
};

// The registered session, with the sign-out only recorded.
class LogoutRecordingSession : public VersionDialogSession {
public:
    // The wired session is held by reference and must outlive this object; in the test it belongs
    // to the registry.
    explicit LogoutRecordingSession(VersionDialogSession& wired) : wired_(wired) {}
    void recordIgnoreTime() override { wired_.recordIgnoreTime(); }
    void setSkipNextCheck() override { wired_.setSkipNextCheck(); }
    void setForceReconnectOnNextAction() override { wired_.setForceReconnectOnNextAction(); }
    // The one action that is not passed on. A real sign-out would wipe the stored session that the
    // later tests depend on.
    QCoro::Task<> logoutVersionIncompatible() override {
        loggedOut = true;
        co_return;
    }
    QCoro::Task<> shutdownManagerConnection() override { return wired_.shutdownManagerConnection(); }
    QCoro::Task<> removeStoredSession() override { return wired_.removeStoredSession(); }
    bool loggedOut = false;

private:
    VersionDialogSession& wired_;
};

// The version dialog's actions as the start-up wired them: the portal page opens through the
// app's URL launcher (in a blocking dialog it is the only way out), and a switch taken on the
// home page makes the next sign-in join afresh with the version check.
TEST_F(StartupWithManager, VersionDialogActionsReachTheBrowserAndTheSignIn) {
    kit::Deps& deps = kit::Deps::instance();
    ASSERT_TRUE(deps.isRegistered<doro::UrlLauncher>());
    // The test keeps its own reference, so the recorded addresses can still be read while the
    // registry holds the launcher.
    auto browser = std::make_shared<RecordingBrowser>();
    // The existing launcher is removed first, because registering a type that is already
    // registered can throw, as the first test shows for the client.
    deps.remove<doro::UrlLauncher>({}, true);
    deps.put<doro::UrlLauncher>(browser, {}, true);

    // Each of the three scenes has to open the page exactly once, which gives the three recorded
    // addresses checked below.
    for (VersionDialogScene scene :
         {VersionDialogScene::forceUpdate, VersionDialogScene::incompatible, VersionDialogScene::available}) {
        VersionDialogActions actions(scene, {}, registeredVersionEnvironment());
        actions.openVersionActionPage();
    }
    ASSERT_EQ(browser->opened.size(), 3);
    for (const QUrl& url : browser->opened)
        EXPECT_EQ(url, VersionChecker::portalHomeUrl(registeredVersionEnvironment().browser->portalHost()));
    EXPECT_EQ(browser->opened.first().scheme(), "https");

    // On the home page; the sign-out itself is the logout's own business.
    VersionDialogEnvironment env = registeredVersionEnvironment();
    // The session is dereferenced on the next line, so a missing registration has to stop the test
    // here.
    ASSERT_TRUE(env.session);
    auto session = std::make_shared<LogoutRecordingSession>(*env.session);
    env.session = session;
    env.navigation = std::make_shared<HomeRoute>();
    // Both flags are static and may still be set from earlier. They are cleared so that a true
    // value afterwards must come from switchManager.
    doro::CommonLoginController::reconnectBeforeNextAction = false;
    net::CheckVersionCompatibility::skipNextVersionCheck = false;
    QCoro::waitFor(VersionDialogActions::switchManager(env));
    EXPECT_TRUE(session->loggedOut);
    EXPECT_TRUE(doro::CommonLoginController::reconnectBeforeNextAction);
    EXPECT_TRUE(net::CheckVersionCompatibility::skipNextVersionCheck);
    // Left set, these flags would change the next join in a later test: the version check would be
    // skipped once.
    doro::CommonLoginController::reconnectBeforeNextAction = false;
    net::CheckVersionCompatibility::skipNextVersionCheck = false;

    // The recorder is replaced by a channel launcher again, so that later tests do not run against
    // this test's object.
    deps.remove<doro::UrlLauncher>({}, true);
    deps.put<doro::UrlLauncher>(std::make_shared<doro::UrlLauncherChannel>(nullptr), {}, true);
}

// A code that a test set-up of the manager returns (result 2) is shown over the window, as the
// value alone for automation, and the dialog's confirm closes it.
TEST_F(StartupWithManager, ReturnedTestCodeIsShownInItsDialog) {
    // The reply carries both the result and the code itself, which the app needs in order to show
    // it.
    auto answer = std::make_shared<pb::Auth::Code>();
    answer->set_result(2);
    answer->set_code("418302");
    manager->setReply("AuthSendCodeToEmail", FakeManager::Reply::ok(answer));
    auto* login = kit::Deps::instance().find<net::LoginService>();
    const auto sent = QCoro::waitFor(login->authSendCodeToEmail(QStringLiteral("someone@example.com")));
    ASSERT_TRUE(sent.isSuccess) << sent.message.value_or("").toStdString();
    // Lets queued work run first, so the dialog has a chance to be built before it is looked up.
    QCoreApplication::processEvents();

    auto* value = view->findChild<QLabel*>(QStringLiteral("login.code.returned.value"));
    ASSERT_NE(value, nullptr);
    // The visible text puts a label in front of the code, while the accessible name is the bare
    // 418302, which automation can read without parsing.
    EXPECT_EQ(value->text(), QString::fromUtf8("验证码: 418302"));
    EXPECT_EQ(value->accessibleName(), "418302");
    auto* confirm = view->findChild<QWidget*>(QStringLiteral("login.code.returned.confirm"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Closing takes some time in the event loop. The lookup afterwards must find no dialog object
    // at all, so a dialog that was merely hidden would fail.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("login.code.returned.dialog")), nullptr);
}

// The registered network-list load reads this device's identity again after its call.
TEST_F(StartupWithManager, NetworkListLoadRefreshesTheDeviceOfTheUserModel) {
    // An empty list is enough: the identity has to be read again even when there are no networks.
    manager->setReply("ClientListNetworks", FakeManager::Reply::ok(std::make_shared<pb::Network::List>()));
    // This is a reference into the registered user model, not a copy. Both fields are emptied
    // through it, so the values found afterwards must have been filled in by the load.
    DeviceModel& device = kit::Deps::instance().find<UserModel>()->deviceModel;
    device.appVersion.clear();
    device.deviceId.clear();
    auto* networks = kit::Deps::instance().find<VirtualNetworkService>();
    EXPECT_EQ(QCoro::waitFor(networks->getNetworkList()), NetworkListLoadResult::success);
    EXPECT_EQ(device.appVersion, DeviceModel::packageVersion());
    EXPECT_FALSE(device.deviceId.isEmpty());
}

// The app's answer for a manager that gave no TLS answer: a warning naming the host, once per
// host; a yes is kept, a cancel is a no and is not kept.
TEST_F(StartupWithManager, PlaintextWarningNamesTheHostAndKeepsOnlyAYes) {
    auto* consent = kit::Deps::instance().find<net::PlaintextConsent>();
    // Several rounds are needed because one event can queue the next. Objects released with
    // deleteLater may not be removed by processEvents alone, so their delete events are sent
    // explicitly; without that, a closed dialog could still be found in the view.
    auto settle = [] {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    // Asks for one host and presses the named button. A null button means that no dialog may
    // appear. The result stays empty until the question is answered, so an unanswered one equals
    // neither true nor false in the checks below.
    auto answer = [&](const QString& host, const char* button) {
        std::optional<bool> result;
        // The lambda object is gone after this statement, while the coroutine may still be
        // waiting. Everything it needs is therefore passed as a parameter, which the coroutine
        // keeps. The result pointer refers to a local, so the question has to be answered before
        // this helper returns.
        kit::spawn([](net::PlaintextConsent* c, QString h, std::optional<bool>* r) -> QCoro::Task<> {
            *r = co_await c->allowPlaintext(h);
        }(consent, host, &result));
        settle();
        if (button) {
            auto* dialog = view->findChild<QWidget*>(QStringLiteral("plaintext.warning.dialog"));
            EXPECT_NE(dialog, nullptr) << host.toStdString();
            // An ASSERT cannot be used here because it returns without a value and this lambda
            // returns one; the plain return does the same job.
            if (!dialog) return result;
            auto* message = dialog->findChild<vexa::TextBlock*>(QStringLiteral("plaintext.warning.message"));
            EXPECT_NE(message, nullptr);
            if (message) {
                // The host has to appear twice in the message.
                EXPECT_EQ(message->text().count(host), 2) << message->text().toStdString();
            }
            auto* press = view->findChild<QWidget*>(QString::fromLatin1(button));
            EXPECT_NE(press, nullptr) << button;
            if (press) QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center());
            settle();
        }
        // Covers both paths: the dialog is gone after a press, and it was not opened when no
        // button was given.
        EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("plaintext.warning.dialog")), nullptr);
        return result;
    };
    // The same host is asked three times. The cancel gives false and is forgotten, so the second
    // question shows the dialog again; the confirm gives true and is kept, so the third is
    // answered with no dialog. The other host still gets its own question.
    EXPECT_EQ(answer(QStringLiteral("203.0.113.40"), "plaintext.warning.cancel"), false);
    EXPECT_EQ(answer(QStringLiteral("203.0.113.40"), "plaintext.warning.confirm"), true);
    EXPECT_EQ(answer(QStringLiteral("203.0.113.40"), nullptr), true);  // kept: not asked again
    EXPECT_EQ(answer(QStringLiteral("manager.example.org"), "plaintext.warning.cancel"), false);

    // The warning in both languages, for people to look at.
    if (qEnvironmentVariable("DORO_TEST_OUTPUT_DIR").isEmpty()) return;
    const QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR") + QStringLiteral("/screens/net");
    QDir().mkpath(dir);
    for (const char* lang : {"zh", "en"}) {
        // The language is set before the question is asked, so that the dialog is built with its
        // texts in that language.
        kit::Translations::instance().setLocale(QLatin1String(lang) == QLatin1String("zh")
                                                    ? QLocale(QLocale::Chinese, QLocale::China)
                                                    : QLocale(QLocale::English, QLocale::UnitedStates));
        std::optional<bool> ignored;
        kit::spawn([](net::PlaintextConsent* c, std::optional<bool>* r) -> QCoro::Task<> {
            *r = co_await c->allowPlaintext(QStringLiteral("manager.example.org"));
        }(consent, &ignored));
        settle();
        view->resize(384, 732);
        EXPECT_TRUE(view->grab().save(dir + QStringLiteral("/plaintext_warning_%1.png").arg(QLatin1String(lang))));
        auto* cancel = view->findChild<QWidget*>(QStringLiteral("plaintext.warning.cancel"));
        ASSERT_NE(cancel, nullptr);
        // Cancelling matters for the second round: a confirmed host would be remembered, and the
        // dialog would not open again for the other language.
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
        settle();
    }
}

TEST_F(StartupWithManager, StoredTokenIsTheAuthorizationOfUserGet) {
    const auto first = userGet();
    ASSERT_TRUE(first.isSuccess) << first.message.value_or("").toStdString();
    EXPECT_EQ(first.data->username(), "demo");
    auto calls = manager->calls("UserGet");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(metadataValue(calls[0], "authorization"), kAccessToken.toStdString());

    // A renewed pair (what the token refresh hands over) is stored and carried by the next call.
    kit::Deps::instance().find<net::TokenStore>()->updateTokens(kRenewedAccess, kRenewedRefresh);
    // The new pair has to be in storage as well as in use, because a later run starts from the
    // stored tokens.
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), kRenewedAccess);
    EXPECT_EQ(doro::UserLoginStorage::getRefreshToken(), kRenewedRefresh);
    ASSERT_TRUE(userGet().isSuccess);
    calls = manager->calls("UserGet");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(metadataValue(calls[1], "authorization"), kRenewedAccess.toStdString());

    // A sign-in's new pair first forgets the refresh state.
    doro::logUtil().clearMemoryLog();
    // With the last argument true the refresh state is reset, which the log line proves. The call
    // also brings back the original pair for the tests that follow.
    kit::Deps::instance().find<UserModel>()->updateToken(kAccessToken, kRefreshToken, true);
    EXPECT_TRUE(doro::logUtil().memoryLog().contains("Token refresh state reset after login"));
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), kAccessToken);
}

// Follows one failing call to its end: UserGet reports an expired access token, one renewal is
// tried, that reports an expired refresh token, and the app signs the user out locally.
TEST_F(StartupWithManager, AnUnrenewableSessionSignsOut) {
    manager->setReply("UserGet", FakeManager::Reply::envelope("shared.auth.access_token_expired"));
    manager->setReply("AuthRefreshToken", FakeManager::Reply::envelope("shared.auth.refresh_token_expired"));
    doro::logUtil().clearMemoryLog();
    // The account signed in until now had a policy, usage and dates.
    auto* access = kit::Deps::instance().find<AccessControlModel>();
    UserInfo before;
    // 3 MiB, or 3145728 bytes, of used traffic; any value other than zero would do to show that
    // the sign-out clears it.
    before.access.trafficUsed = 3 * 1024 * 1024;
    before.access.startTime = QStringLiteral("2026-01-01");
    before.access.plan.repeat = true;
    before.access.plan.trafficNum = 10;
    before.access.plan.trafficUnit = 3;
    before.access.plan.timeUnit = 2;
    before.subscription.end = QStringLiteral("2026-12-31");
    access->applyUserAccess(before);
    // Proves that the model really took over the old account's values. Without this, the
    // comparison with a fresh model below could pass with nothing having been reset.
    ASSERT_EQ(access->limitType(), LimitType::periodic);

    // The checks below follow directly with no extra wait, so the sign-out has to be complete by
    // the time the failed call returns.
    const auto result = userGet();
    EXPECT_FALSE(result.isSuccess);
    EXPECT_EQ(manager->callCount("AuthRefreshToken"), 1);
    // The token-expired logout ran through the global handler: no server logout, data wiped.
    EXPECT_EQ(manager->callCount("AuthLogout"), 0);
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), QString());
    EXPECT_EQ(doro::UserLoginStorage::getRefreshToken(), QString());
    const QString log = doro::logUtil().memoryLog();
    EXPECT_TRUE(log.contains("LogoutReason.tokenExpired")) << log.toStdString();
    EXPECT_TRUE(log.contains("BaseLogoutHandler 登出完成")) << log.toStdString();
    EXPECT_FALSE(log.contains("Logout skipped, global handler missing"));
    // The next account starts from a new access-control model, not from the last one's.
    const AccessControlModel fresh;
    // The values are compared with a newly built model instead of fixed numbers, so this test
    // keeps its meaning if the defaults change.
    EXPECT_EQ(access->limitType(), fresh.limitType());
    EXPECT_EQ(access->isUnlimited(), fresh.isUnlimited());
    EXPECT_EQ(access->currentPolicy(), fresh.currentPolicy());
    EXPECT_EQ(access->trafficUsed(), 0);
    EXPECT_EQ(access->usedValue(), fresh.usedValue());
    EXPECT_EQ(access->usedUnit(), fresh.usedUnit());
    EXPECT_EQ(access->remainingValue(), fresh.remainingValue());
    EXPECT_EQ(access->remainingBytes(), 0);
    EXPECT_EQ(access->accessStartTime(), QString());
    EXPECT_EQ(access->subscriptionEnd(), QString());

    // The next tests run with the session of the earlier run again.
    doro::UserLoginStorage::setAccessToken(kAccessToken);
    doro::UserLoginStorage::setRefreshToken(kRefreshToken);
    // The interceptor is one instance for the whole process, so what it remembers of the failed
    // renewal would otherwise carry over into the next tests.
    net::TokenRefreshInterceptor::instance().reset();
}

TEST_F(StartupWithManager, ManagerLinesReachTheLogFileWithoutSecrets) {
    // These two calls produce the lines searched for below, so the test does not depend on what
    // other tests have logged.
    QCoro::waitFor(ManagerConfig::instance()->load());
    ASSERT_TRUE(userGet().isSuccess);
    doro::LogUtils& logger = doro::logUtil();
    // Log lines are written to the file in the background; reading before the pending writes are
    // done could miss the newest ones.
    QCoro::waitFor(logger.waitForPendingWrites());

    // The name contains the day, for example doro-20260131.txt, and the date comes from the kit
    // clock instead of the system's.
    const QString today =
        QDir(logger.logDirectory())
            .filePath(QStringLiteral("doro-") + kit::Clock::instance().now().date().toString("yyyyMMdd") +
                      QStringLiteral(".txt"));
    QFile file(today);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("getGlobalConfiguration")) << text.toStdString();
    EXPECT_TRUE(text.contains("userGet")) << text.toStdString();
    EXPECT_TRUE(text.contains("grpcConnected=true")) << text.toStdString();
    // The renewed pair is not used in this test. It is searched for because the day's file can
    // also hold lines from the earlier test that stored and sent it. File and memory log are
    // checked separately, as the memory log is cleared by some tests.
    for (const QString& secret : {kAccessToken, kRefreshToken, kRenewedAccess, kRenewedRefresh}) {
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(logger.memoryLog().contains(secret)) << secret.toStdString();
    }
}

TEST_F(StartupWithManager, ErrorTextsFollowTheAppsLanguageAndTables) {
    const QString code = QStringLiteral("shared.system.internal");
    // Makes sure that the code has a text of its own; for an unknown one, the two lookups below
    // might agree on nothing more than a fallback.
    ASSERT_TRUE(net::ErrorCodeMessages::hasCode(code));
    const ErrorCodeLocalizer* codes = kit::Deps::instance().tryFind<ErrorCodeLocalizer>();
    // The registered localizer and the direct lookup have to give the same text, so both routes
    // lead to one table.
    EXPECT_EQ(ErrorManager::localizeCode(codes, code, "en"), net::ErrorCodeMessages::localize(code, "en"));
    EXPECT_EQ(ErrorManager::localizeCode(codes, code, "zh"), net::ErrorCodeMessages::localize(code, "zh"));

    const net::LanguageInfo* language = kit::Deps::instance().find<net::LanguageInfo>();
    struct Case {
        const char* stored;
        QLocale device;
        const char* language;
        const char* checkNetwork;
    };
    // In the first two cases the stored language is the opposite of the device's and must win.
    // With "system" the device decides: Chinese gives zh, and the other locales listed here give
    // en.
    const Case cases[] = {
        {"en", QLocale(QLocale::Chinese, QLocale::China), "en", "Please check whether the network is working."},
        {"zh", QLocale(QLocale::English, QLocale::UnitedStates), "zh", "请检查网络是否正常"},
        {"system", QLocale(QLocale::English, QLocale::UnitedStates), "en",
         "Please check whether the network is working."},
        {"system", QLocale(QLocale::Chinese, QLocale::China), "zh", "请检查网络是否正常"},
        // Neither Chinese nor English (a C or POSIX locale, French): the UI is English, and so are they.
        {"system", QLocale::c(), "en", "Please check whether the network is working."},
        {"system", QLocale(QLocale::French, QLocale::France), "en", "Please check whether the network is working."},
    };
    for (const Case& c : cases) {
        const QLocale device = c.device;
        // The local variable hides the fixture's static member of the same name, so the member has
        // to be written with its class.
        StartupWithManager::device.locale = device;
        doro::AppVersionStorage::setLanguage(QString::fromLatin1(c.stored));
        // The app picks up the changed setting when it becomes active. The locale and the stored
        // language therefore have to be set before this call, or the previous case's language
        // would be checked.
        AppVersionService::instance()->didChangeAppLifecycleState(Qt::ApplicationActive);
        EXPECT_EQ(net::GrpcErrorMessage::currentLanguage(language), c.language)
            << c.stored << " " << device.name().toStdString();
        EXPECT_EQ(language->translate(QStringLiteral("checkNetwork")), QString::fromUtf8(c.checkNetwork)) << c.stored;
        // The expected language is also used for a text from the error table, which shows that
        // error codes and general messages follow the same choice. The std::string makes the
        // comparison below one of content and not of pointers.
        EXPECT_EQ(
            net::ErrorCodeMessages::localize(QStringLiteral("shared.auth.verification.code_invalid"),
                                             net::GrpcErrorMessage::currentLanguage(language)),
            QString::fromUtf8(c.language == std::string("en") ? "The verification code is incorrect." : "验证码不正确"))
            << c.stored << " " << device.name().toStdString();
    }
    // Gives the device locale back to the system and stores zh again. The lifecycle call at the
    // end is needed for the restored language to take effect.
    StartupWithManager::device.locale.reset();
    doro::AppVersionStorage::setLanguage(QStringLiteral("zh"));
    AppVersionService::instance()->didChangeAppLifecycleState(Qt::ApplicationActive);
}

}  // namespace
