/*
 * Checks the decision whether an application version may run, and the dialog that follows from it.
 * checkCompatibility turns version limits into a result, showVersionDialog turns the result into a
 * go-ahead flag and, for three results, a set of dialog actions, and those actions drive
 * navigation, session and browser through an environment of interfaces. A recorder implements the
 * three interfaces and shares one call list with the fake dialog, so the order of steps across
 * them can be compared. The last test uses the real navigation and session classes instead.
 */
#include "shared/services/app_version/version_checker.h"

#include "kit/navigator.h"
#include "shared/common/storage/user_login_storage.h"
#include "temp_store.h"

#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace {

// Serves the failure message only. Values that the compatibility table does not expect, such as
// connectionError, read as "other".
const char* name(GrpcInitErrorType t) {
    switch (t) {
        case GrpcInitErrorType::compatible:
            return "compatible";
        case GrpcInitErrorType::hasNewVersion:
            return "hasNewVersion";
        case GrpcInitErrorType::incompatible:
            return "incompatible";
        case GrpcInitErrorType::forceUpdate:
            return "forceUpdate";
        default:
            return "other";
    }
}

}  // namespace

TEST(VersionCheckerTest, CompatibilityTable) {
    using T = GrpcInitErrorType;
    // A row gives the limits in the order minimum, maximum, latest, and then the list of forced
    // versions.
    struct Case {
        const char* current;
        VersionInfo info;
        T expected;
    };
    // Parts compare as numbers and missing ones are 0: minimum "1.4" is 1.4.0 and lets 1.4.2 pass,
    // maximum "1" is 1.0.0 and blocks it, and 1.10.0 is newer than 1.9.9 although it sorts lower
    // as text. A limit of 0.0.0 counts as not set, since a real maximum of 0.0.0 would block
    // 1.4.2. An empty current version is 0.0.0, whose 0.0 does not match the two-part maximum
    // "1.0".
    const Case cases[] = {
        // Nothing set.
        {"1.4.2", {}, T::compatible},
        {"1.4.2", {"0.0.0", "0.0.0", "0.0.0", {}}, T::compatible},
        // Minimum.
        {"1.4.2", {"1.5.0", "", "", {}}, T::forceUpdate},
        {"1.4.2", {"1.4.2", "", "", {}}, T::compatible},
        {"1.4.2", {"1.4", "", "", {}}, T::compatible},
        // Two-part maximum: same major and minor, any patch.
        {"1.4.2", {"", "1.4", "", {}}, T::compatible},
        {"1.4.2", {"", "1.3", "", {}}, T::incompatible},
        {"1.4.2", {"", "1.5", "", {}}, T::incompatible},
        // Three-part (and one-part) maximum: lower or equal.
        {"1.4.2", {"", "1.4.1", "", {}}, T::incompatible},
        {"1.4.2", {"", "1.4.2", "", {}}, T::compatible},
        {"1.4.2", {"", "2.0.0", "", {}}, T::compatible},
        {"1.4.2", {"", "2", "", {}}, T::compatible},
        {"1.4.2", {"", "1", "", {}}, T::incompatible},
        // Latest.
        {"1.4.2", {"", "", "1.4.3", {}}, T::hasNewVersion},
        {"1.4.2", {"", "", "1.4.2", {}}, T::compatible},
        {"1.10.0", {"", "", "1.9.9", {}}, T::compatible},
        // Forced list wins over everything, compared as exact text.
        {"1.4.2", {"", "", "1.4.2", {"1.4.2"}}, T::forceUpdate},
        {"1.4.2", {"", "", "", {"1.4.20", "1.4"}}, T::compatible},
        // Order: minimum before maximum before latest.
        {"1.4.2", {"1.5.0", "1.3", "1.6.0", {}}, T::forceUpdate},
        {"1.4.2", {"1.0.0", "1.3", "1.6.0", {}}, T::incompatible},
        // An unparsable current version is 0.0.0: below every set limit.
        {"1.4.2-beta", {"1.0.0", "", "", {}}, T::forceUpdate},
        {"1.4.3-beta", {"", "", "0.1.0", {}}, T::hasNewVersion},
        {"", {"", "1.0", "", {}}, T::incompatible},
        // An unparsable limit is 0.0.0 too.
        {"1.4.2", {"x.y", "", "", {}}, T::compatible},
    };
    for (const Case& c : cases) {
        const T got = VersionChecker::checkCompatibility(QString::fromUtf8(c.current), c.info);
        // The limits are part of the failure text because the rows share one loop and mostly the
        // same current version.
        EXPECT_EQ(got, c.expected) << c.current << " min=" << c.info.minVersion.toStdString()
                                   << " max=" << c.info.maxVersion.toStdString()
                                   << " latest=" << c.info.latestVersion.toStdString() << " got " << name(got);
    }
}

TEST(VersionCheckerTest, ParsesVersionParts) {
    using P = std::array<int, 3>;
    EXPECT_EQ(VersionChecker::parseVersionParts(QStringLiteral("1.4.2")), (P{1, 4, 2}));
    EXPECT_EQ(VersionChecker::parseVersionParts(QStringLiteral("1.4")), (P{1, 4, 0}));
    EXPECT_EQ(VersionChecker::parseVersionParts(QStringLiteral("7")), (P{7, 0, 0}));
    EXPECT_EQ(VersionChecker::parseVersionParts(QStringLiteral("1.4.2.99")), (P{1, 4, 2}));
    // One unreadable part discards the whole version: the result is 0.0.0, not 1.4.0.
    EXPECT_EQ(VersionChecker::parseVersionParts(QStringLiteral("1.4.3-beta")), (P{0, 0, 0}));
    EXPECT_EQ(VersionChecker::parseVersionParts(QStringLiteral("")), (P{0, 0, 0}));
}

namespace {

// Records every outside call of the dialog's actions, in order.
struct Recorder : VersionDialogNavigation, VersionDialogSession, VersionDialogBrowser {
    // FakeDialog appends to this same list, so closing the dialog takes its place in the order
    // among the other calls.
    QStringList calls;
    QString route = QStringLiteral("/login");
    // Empty means that there is no page to go back to; canGoBack is derived from it.
    QString previous;
    bool shutdownThrows = false;
    VersionDialogEnvironment env;

    Recorder() {
        // Shares ownership with an empty pointer, so the result points to this object without
        // owning it. An owning pointer would delete a recorder that lives on the stack. The
        // recorder must therefore outlive whatever uses a copy of env.
        env.navigation = std::shared_ptr<VersionDialogNavigation>(std::shared_ptr<void>(), this);
        env.session = std::shared_ptr<VersionDialogSession>(std::shared_ptr<void>(), this);
        env.browser = std::shared_ptr<VersionDialogBrowser>(std::shared_ptr<void>(), this);
    }

    QString currentRoute() const override { return route; }
    QString previousRoute() const override { return previous; }
    bool canGoBack() const override { return !previous.isEmpty(); }
    void goBack() override { calls << QStringLiteral("back"); }
    void pushRoute(const QString& r) override { calls << QStringLiteral("push ") + r; }

    // Becomes the host in the web address that openVersionActionPage is expected to open.
    QString portalHost() const override { return QStringLiteral("portal.example.com"); }
    void openUrl(const QUrl& u) override { calls << QStringLiteral("open ") + u.toString(); }

    void recordIgnoreTime() override { calls << QStringLiteral("ignore"); }
    void setSkipNextCheck() override { calls << QStringLiteral("skipNextCheck"); }
    void setForceReconnectOnNextAction() override { calls << QStringLiteral("forceReconnect"); }
    // The co_return makes this a coroutine that is finished as soon as its call has been recorded,
    // so the caller can await it without an event from outside.
    QCoro::Task<> logoutVersionIncompatible() override {
        calls << QStringLiteral("logout");
        co_return;
    }
    QCoro::Task<> shutdownManagerConnection() override {
        calls << QStringLiteral("shutdown");
        // Thrown after the call is recorded, so "shutdown" is in the list even when it fails. The
        // task holds the exception and passes it on to whoever awaits it.
        if (shutdownThrows) throw std::runtime_error("channel stuck");
        co_return;
    }
    QCoro::Task<> removeStoredSession() override {
        calls << QStringLiteral("removeAll");
        co_return;
    }
};

class FakeDialog : public VersionDialogHandle {
public:
    explicit FakeDialog(QStringList& calls) : calls_(calls) {}
    bool isOpen() const override { return open_; }
    // The two spellings let a test tell a confirmed close from a plain one.
    void close(bool confirmed) override {
        open_ = false;
        calls_ << (confirmed ? QStringLiteral("close true") : QStringLiteral("close"));
    }

private:
    QStringList& calls_;
    bool open_ = true;
};

// Keeps the actions of the dialog it was asked to show.
class KeepingPresenter : public VersionDialogPresenter {
public:
    // Holds a reference to the test's own variable, so the test can look at the actions after
    // showVersionDialog has returned.
    explicit KeepingPresenter(std::shared_ptr<VersionDialogActions>& shown) : shown_(shown) {}
    // Nothing is displayed and no button is pressed. The shared pointer keeps the actions alive
    // for the checks.
    void present(std::shared_ptr<VersionDialogActions> actions) override { shown_ = std::move(actions); }

private:
    std::shared_ptr<VersionDialogActions>& shown_;
};

}  // namespace

TEST(VersionCheckerTest, DialogDecisionAndScenes) {
    Recorder rec;
    std::shared_ptr<VersionDialogActions> shown;
    KeepingPresenter presenter(shown);

    struct Case {
        GrpcInitErrorType result;
        bool proceed;
        bool dialog;
        const char* title;
        const char* message;
        const char* first;
    };
    const Case cases[] = {
        {GrpcInitErrorType::incompatible, false, true, "versionUpdateIncompatibleTitle",
         "versionUpdateIncompatibleMessage", "switchManager"},
        {GrpcInitErrorType::forceUpdate, false, true, "versionUpdateTitle", "versionUpdateForcedWebsite",
         "switchManager"},
        {GrpcInitErrorType::hasNewVersion, true, true, "versionUpdateTitle", "versionUpdateAvailableWebsite", "cancel"},
        {GrpcInitErrorType::compatible, true, false, "", "", ""},
        {GrpcInitErrorType::connectionError, true, false, "", "", ""},
    };
    for (const Case& c : cases) {
        // Without the reset, the actions of the previous row would pass for a dialog in a row that
        // shows none.
        shown.reset();
        const VersionDialogResult r =
            QCoro::waitFor(VersionChecker::showVersionDialog(&presenter, rec.env, nullptr, c.result));
        EXPECT_EQ(r.proceed, c.proceed);
        // Asserted rather than expected, because the lines below dereference the pointer.
        ASSERT_EQ(shown != nullptr, c.dialog);
        if (!shown) continue;
        EXPECT_EQ(shown->titleKey(), QString::fromUtf8(c.title));
        EXPECT_EQ(shown->messageKey(), QString::fromUtf8(c.message));
        EXPECT_EQ(shown->firstButtonKey(), QString::fromUtf8(c.first));
        EXPECT_EQ(shown->secondButtonKey(), QStringLiteral("versionUpdateVisitWebsite"));
        // Only the notice of an available update can be dismissed; it is also the only dialog
        // shown with proceed set to true.
        EXPECT_EQ(shown->dismissible(), c.result == GrpcInitErrorType::hasNewVersion);
    }
}

TEST(VersionCheckerTest, AvailableUpdateButtonsRecordTheIgnoreTime) {
    Recorder rec;
    {
        // The null argument means that no callback takes over the switch to another manager.
        VersionDialogActions actions(VersionDialogScene::available, nullptr, rec.env);
        FakeDialog dialog(rec.calls);
        actions.setDialog(&dialog);
        QCoro::waitFor(actions.handleCancel());
        // The ignore time is recorded before the dialog closes, and the close is a plain,
        // unconfirmed one.
        EXPECT_EQ(rec.calls, (QStringList{"ignore", "close"}));
    }
    rec.calls.clear();
    {
        VersionDialogActions actions(VersionDialogScene::available, nullptr, rec.env);
        FakeDialog dialog(rec.calls);
        actions.setDialog(&dialog);
        // Here the dialog closes as confirmed, and before the page opens. The ignore time is
        // recorded on this path as well.
        actions.openVersionActionPage();
        EXPECT_EQ(rec.calls,
                  (QStringList{"ignore", "close true", "open https://portal.example.com/service/doro/portal/home"}));
    }
    rec.calls.clear();
    {
        // A blocking dialog stays open when the web page is opened.
        VersionDialogActions actions(VersionDialogScene::forceUpdate, nullptr, rec.env);
        FakeDialog dialog(rec.calls);
        actions.setDialog(&dialog);
        actions.openVersionActionPage();
        // In a blocking scene a dismissal adds no call: no ignore time is recorded and the dialog
        // stays open.
        actions.onDismissed();
        EXPECT_TRUE(dialog.isOpen());
        EXPECT_EQ(rec.calls, (QStringList{"open https://portal.example.com/service/doro/portal/home"}));
    }
}

TEST(VersionCheckerTest, SwitchManagerDependsOnTheRoute) {
    struct Case {
        const char* route;
        const char* previous;
        bool shutdownThrows;
        QStringList expected;
    };
    // From /home the actions go back, set both flags and then log out; the flags come before the
    // logout. From /login with nothing behind it they shut down the connection, wipe the session
    // and open the manager page. When /config_manager is the current or the previous page, one
    // step back is enough and the session is left alone.
    const Case cases[] = {
        {"/home", "/splash", false, {"close", "back", "skipNextCheck", "forceReconnect", "logout"}},
        {"/login", "", false, {"close", "shutdown", "removeAll", "push /config_manager"}},
        // A failed shutdown still wipes the session and opens the manager page.
        {"/login", "", true, {"close", "shutdown", "removeAll", "push /config_manager"}},
        {"/login", "/config_manager", false, {"close", "back"}},
        {"/config_manager", "/login", false, {"close", "back"}},
    };
    for (const Case& c : cases) {
        // A new recorder per row, so the list starts empty and no flag carries over.
        Recorder rec;
        rec.route = QString::fromUtf8(c.route);
        // An empty text here also makes canGoBack false, which separates the first /login row from
        // the one that returns to /config_manager.
        rec.previous = QString::fromUtf8(c.previous);
        rec.shutdownThrows = c.shutdownThrows;
        VersionDialogActions actions(VersionDialogScene::incompatible, nullptr, rec.env);
        FakeDialog dialog(rec.calls);
        actions.setDialog(&dialog);
        QCoro::waitFor(actions.handleCancel());
        EXPECT_EQ(rec.calls, c.expected) << c.route << " " << rec.calls.join(QLatin1Char(',')).toStdString();
    }
}

TEST(VersionCheckerTest, SwitchManagerCallbackReplacesTheOwnHandling) {
    Recorder rec;
    rec.route = QStringLiteral("/home");
    int called = 0;
    VersionDialogActions actions(
        VersionDialogScene::forceUpdate,
        [&]() -> QCoro::Task<> {
            // The counter is captured by reference; it is declared before the actions and waitFor
            // ends the coroutine within this scope, so it is still alive here.
            ++called;
            co_return;
        },
        rec.env);
    QCoro::waitFor(actions.handleCancel());
    EXPECT_EQ(called, 1);
    // No dialog is attached, which handleCancel must accept. From /home its own handling would
    // have recorded "back" and "logout", so the empty list shows that the callback replaced it.
    EXPECT_TRUE(rec.calls.isEmpty());
}

TEST(VersionCheckerTest, DefaultEnvironmentNavigatesAndWipesTheStoredSession) {
    TempStore storage;
    doro::UserLoginStorage::setAccessToken(QStringLiteral("token"));
    doro::UserLoginStorage::setNetwork(QStringLiteral("net-1"));
    // The account name is stored next to the token and network to show that the wipe spares it.
    doro::UserLoginStorage::setLastLoginAccount(QStringLiteral("alice"));

    QStackedWidget stack;
    kit::Navigator navigator(&stack);
    navigator.setRoutes({{QStringLiteral("/login"), [](const QVariant&) { return new QWidget; }},
                         {QStringLiteral("/config_manager"), [](const QVariant&) { return new QWidget; }}});
    // RootNavigatorVersionNavigation is built without arguments and reaches the navigator through
    // this global root.
    kit::Navigator::setRoot(&navigator);
    navigator.push(QStringLiteral("/login"));

    VersionDialogEnvironment env;
    // No browser is set, because switching the manager does not open a web page.
    env.navigation = std::make_shared<RootNavigatorVersionNavigation>();
    env.session = std::make_shared<StoredVersionDialogSession>();
    VersionDialogActions actions(VersionDialogScene::forceUpdate, nullptr, env);
    QCoro::waitFor(actions.handleCancel());

    // /login was the only page, so the switch wiped the session and pushed the manager page on top
    // of it.
    EXPECT_EQ(navigator.routeNames(), (QStringList{"/login", "/config_manager"}));
    EXPECT_TRUE(doro::UserLoginStorage::getAccessToken().isEmpty());
    EXPECT_TRUE(doro::UserLoginStorage::getNetworkID().isEmpty());
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginAccount(), QStringLiteral("alice"));

    // From the manager page itself: one step back and nothing else.
    QCoro::waitFor(actions.handleCancel());
    EXPECT_EQ(navigator.routeNames(), (QStringList{"/login"}));
    // The navigator is a local variable, so the global root must not keep pointing to it. The
    // checks above do not abort the test on failure, so this line is reached even then.
    kit::Navigator::setRoot(nullptr);
}
