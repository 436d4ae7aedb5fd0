/*
 * Checks how pages built on BaseView react to the UI actions their controllers emit.
 * emitUiAction() on a controller reaches its page's interceptors and listeners, and the default
 * listeners then call the common UI, the navigator or rebuild(). The fixture puts a recording UI
 * into Deps and a navigator with three routes in place, so the tests compare recorded strings and
 * route names instead of real dialogs. A page must be mounted before its controller is used, and
 * the common UI must be registered before the page is made. The recordings are static and shared
 * by the tests, so SetUp() clears them. Further tests cover disposal, controller tags, throwing
 * rebuilds and language changes.
 */
#include "shared/base/base_view.h"
#include "shared/base/common_ui.h"

#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/error_hook.h"
#include "kit/log.h"
#include "kit/navigator.h"
#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStackedWidget>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace {

using doro::UiActionType;

// Records what the framework asks of the common dialogs, toasts and loading overlay.
class RecordingUi : public doro::CommonUi {
public:
    // Static, so tests can read it without fetching the instance that Deps holds.
    static inline QStringList calls;
    static inline std::function<void()> lastCancel;
    static QString opt(const std::optional<QString>& v) { return v ? *v : "<none>"; }
    static QString kind(doro::CommonDialogKind k) { return k == doro::CommonDialogKind::error ? "error" : "warning"; }

    void showKnowDialog(QWidget*, const std::optional<QString>& info, const QString& content,
                        bool dismissible) override {
        // The bool is formatted as a number, so the expected strings contain dismissible=1 or
        // dismissible=0.
        calls << QString("know info=%1 content=%2 dismissible=%3").arg(opt(info), content).arg(dismissible);
    }
    void showWarningDialog(QWidget*, const QString& info, const QString& title, const std::optional<QString>& sem,
                           const std::optional<QString>& msgSem, doro::CommonDialogKind k, bool dismissible) override {
        calls << QString("warning info=%1 title=%2 sem=%3 msg=%4 %5 dismissible=%6")
                     .arg(info, title, opt(sem), opt(msgSem), kind(k))
                     .arg(dismissible);
    }
    void showConfirmUnbindDialog(QWidget*, const QString& message, const QString& title, bool dismissible) override {
        calls << QString("unbind message=%1 title=%2 dismissible=%3").arg(message, title).arg(dismissible);
    }
    void showDeleteAccountDialog(QWidget*, const std::optional<QString>& info, const QString& title,
                                 const std::optional<QString>& warning, doro::CommonDialogKind k,
                                 bool dismissible) override {
        calls << QString("delete info=%1 title=%2 warning=%3 %4 dismissible=%5")
                     .arg(opt(info), title, opt(warning), kind(k))
                     .arg(dismissible);
    }
    void showLoading(std::function<void()> onCancel) override {
        lastCancel = onCancel;
        // Records only whether a callable was given: an empty std::function converts to false and
        // prints cancel=0.
        calls << QString("loading cancel=%1").arg(static_cast<bool>(onCancel));
    }
    void hideLoading() override { calls << "hide loading"; }
    void showNormalToast(const QString& text, const std::optional<QString>& sem) override {
        calls << QString("toast %1 sem=%2").arg(text, opt(sem));
    }
    void showErrorToast(const QString& text, const std::optional<QString>& sem) override {
        calls << QString("error toast %1 sem=%2").arg(text, opt(sem));
    }
};

class TestController : public doro::BaseController {
public:
    // One list for the controllers of all pages, so the order of init and close between pages can
    // be checked.
    static inline QStringList life;
    explicit TestController(QString name = "c") : name(std::move(name)) {}
    QString name;

protected:
    void init() override { life << "init " + name; }
    void close() override { life << "close " + name; }
};

class TestPage : public doro::BaseView<TestController> {
public:
    explicit TestPage(QString name = "c", QWidget* parent = nullptr) : BaseView(parent), name_(std::move(name)) {}
    // Counts rebuild() calls only. Mounting adds none, so the tests expect exactly 1 after the
    // first state change.
    int rebuilds = 0;

protected:
    // Reads name_, which is set only after the BaseView constructor has finished, so this must not
    // be needed during construction.
    std::shared_ptr<TestController> createController() override { return std::make_shared<TestController>(name_); }
    void rebuild() override { ++rebuilds; }

private:
    QString name_;
};

// A page that handles dialogs itself.
class OwnDialogPage : public TestPage {
public:
    QStringList own;

protected:
    void initState() override {
        TestPage::initState();
        // The listener takes the place of the default for this page instead of running beside it.
        // The trailing auto&&... accepts the remaining action arguments, which are not needed
        // here.
        addUiActionListener(UiActionType::commonShowDialog,
                            [this](const QVariant& d1, auto&&...) { own << d1.toString(); });
    }
};

// A type of its own, so lookups by controller type in Deps and in the registry cannot return a
// TestController instead.
class ChildController : public doro::CommonEmptyController {};
class ChildView : public doro::BaseView<ChildController> {
public:
    using BaseView::BaseView;

protected:
    std::shared_ptr<ChildController> createController() override { return std::make_shared<ChildController>(); }
};

// Embeds a child view and takes its navigation over.
class EmbeddingPage : public TestPage {
public:
    QStringList intercepted;
    ChildView* child = nullptr;
    ChildController* disposedChild = nullptr;

protected:
    void initState() override {
        TestPage::initState();
        child = new ChildView(this);
        // Both callbacks are set before the child is mounted, so the interceptor is in place
        // before the child can emit anything.
        child->setOnControllerCreated([this](ChildController* c) {
            addUiActionInterceptor(c, UiActionType::commonNavigate, [this](const QVariant& d1, auto&&...) {
                intercepted << d1.toString();
                // True consumes the action and false passes it on to the child's own handler:
                // "/inner" stops here, "/login" still navigates.
                return d1.toString() == "/inner";
            });
        });
        child->setOnControllerDisposed([this](ChildController* c) { disposedChild = c; });
        kit::mount(child);
    }
};

class BaseViewTest : public ::testing::Test {
protected:
    // The order matters: the common UI is registered before push() makes the first page, because a
    // page made without one stays without it. The navigator is set as root before the push as
    // well. The splash page is a TestPage too, so every test starts with one live TestController.
    void SetUp() override {
        RecordingUi::calls.clear();
        TestController::life.clear();
        kit::Deps::instance().put<doro::CommonUi>(std::make_shared<RecordingUi>());
        auto& tr = kit::Translations::instance();
        tr.clearTables();
        // The only entry in the table. Other texts come back unchanged, which is why the cases
        // expect keys such as title=tips.
        tr.registerTable("zh_CN", {{"cancel", "取消"}});
        tr.setLocale(QLocale(QLocale::Chinese, QLocale::China));
        auto pageFactory = [](QString name) {
            return [name](const QVariant& arg) -> QWidget* {
                auto* p = new TestPage(name);
                // Stores the route argument as a dynamic property, so a test can read what the
                // navigator handed to the page.
                p->setProperty("arg", arg);
                return p;
            };
        };
        nav.setRoutes(
            {{"/splash", pageFactory("splash")}, {"/login", pageFactory("login")}, {"/home", pageFactory("home")}});
        kit::Navigator::setRoot(&nav);
        nav.push("/splash");
    }
    void TearDown() override {
        kit::Navigator::setRoot(nullptr);
        kit::Deps::instance().remove<doro::CommonUi>();
        kit::Translations::instance().clearLocale();
        kit::Translations::instance().clearTables();
        // Deletions requested with deleteLater() outside a running event loop are not carried out
        // by processEvents(), so they are sent explicitly by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Mounts the page and hands ownership back, so the page is deleted when the test's pointer
    // goes.
    std::unique_ptr<TestPage> mounted(std::unique_ptr<TestPage> page) {
        kit::mount(page.get());
        return page;
    }
    QStackedWidget stack;
    // Declared after stack, whose address it takes, so it is built later and destroyed earlier.
    kit::Navigator nav{&stack};
};

TEST_F(BaseViewTest, DefaultHandlersAndTheirBadValueRules) {
    struct Case {
        UiActionType type;
        QVariant d1, d2, d3;
        QStringList expected;
    };
    // The kind of dialog may be given under "type" as well as under "dialog", and the level
    // "error" selects the error look.
    const QVariantMap warningViaType{{"type", "warning"}, {"info", "i"}, {"level", "error"}};
    // A null warningType falls back to the plain warning look, and the missing info becomes an
    // empty string.
    const QVariantMap warningPlain{{"dialog", "warning"}, {"warningType", QVariant()}};
    // A kind without a default dialog is dropped without any call.
    const QVariantMap unknownKind{{"dialog", "confirm"}};
    const QVariantMap deleteAccount{
        {"dialog", "deleteAccount"}, {"info", "gone"}, {"deleteType", "error"}, {"barrierDismissible", "true"}};
    const Case cases[] = {
        {UiActionType::commonShowToast, "", {}, {}, {}},
        {UiActionType::commonShowToast, "   ", {}, {}, {}},
        {UiActionType::commonShowToast, 5, {}, {}, {}},
        {UiActionType::commonShowToast, "cancel", {}, {}, {"toast 取消 sem=<none>"}},
        {UiActionType::commonShowToast, " not a key ", true, "t.id", {"error toast not a key sem=t.id"}},
        {UiActionType::commonShowToast, "x", "true", 7, {"toast x sem=<none>"}},
        {UiActionType::commonShowDialog, "cancel", true, {}, {"know info=取消 content= dismissible=1"}},
        {UiActionType::commonShowDialog, "cancel", "true", {}, {"know info=取消 content= dismissible=0"}},
        {UiActionType::commonShowDialog, "  ", {}, {}, {}},
        {UiActionType::commonShowDialog, 12, {}, {}, {}},
        {UiActionType::commonShowDialog,
         warningViaType,
         {},
         {},
         {"warning info=i title=tips sem=<none> msg=<none> error dismissible=0"}},
        {UiActionType::commonShowDialog,
         warningPlain,
         {},
         {},
         {"warning info= title=tips sem=<none> msg=<none> warning dismissible=0"}},
        {UiActionType::commonShowDialog, unknownKind, {}, {}, {}},
        {UiActionType::commonShowDialog,
         doro::CommonShowDialogPayload::confirmUnbind("m"),
         {},
         {},
         {"unbind message=m title=unbind dismissible=0"}},
        {UiActionType::commonShowDialog,
         doro::CommonShowDialogPayload::warning("w"),
         {},
         {},
         {"warning info=w title=disableMfaError sem=account.warning.dialog msg=account.warning.dialog.message error "
          "dismissible=0"}},
        {UiActionType::commonShowDialog,
         deleteAccount,
         {},
         {},
         {"delete info=gone title= warning=<none> error dismissible=0"}},
        {UiActionType::commonLoading, true, QVariant::fromValue(UiCallback([] {})), {}, {"loading cancel=1"}},
        {UiActionType::commonLoading, true, "not a callback", {}, {"loading cancel=0"}},
        {UiActionType::commonLoading, "true", {}, {}, {"hide loading"}},
        {UiActionType::commonLoading, false, {}, {}, {"hide loading"}},
    };
    auto page = mounted(std::make_unique<TestPage>());
    for (const Case& c : cases) {
        // One page serves all rows, so the calls of the row before have to be dropped.
        RecordingUi::calls.clear();
        page->controller()->emitUiAction(c.type, c.d1, c.d2, c.d3);
        EXPECT_EQ(RecordingUi::calls, c.expected) << static_cast<int>(c.type) << " " << c.d1.toString().toStdString();
    }
}

TEST_F(BaseViewTest, WithoutACommonUiNothingIsShownAndEachActionIsLogged) {
    // Must come before the page is made: removing the UI later would not test a page that never
    // had one.
    kit::Deps::instance().remove<doro::CommonUi>();
    auto page = mounted(std::make_unique<TestPage>());
    // Registered after the page was made: this page still goes without it.
    kit::Deps::instance().put<doro::CommonUi>(std::make_shared<RecordingUi>());
    QStringList logged;
    // The sink captures logged by reference, so it is reset below before the list goes out of
    // scope.
    kit::setLogSink([&](kit::LogLevel, const QString&, const QString& m) { logged << m; });
    RecordingUi::calls.clear();
    page->controller()->emitUiAction(UiActionType::commonShowToast, "x", {}, {});
    page->controller()->emitUiAction(UiActionType::commonShowDialog, "cancel", true, {});
    page->controller()->emitUiAction(UiActionType::commonShowDialog, doro::CommonShowDialogPayload::warning("w"), {},
                                     {});
    page->controller()->emitUiAction(UiActionType::commonLoading, true, {}, {});
    page->controller()->emitUiAction(UiActionType::commonLoading, false, {}, {});
    kit::setLogSink({});
    EXPECT_TRUE(RecordingUi::calls.isEmpty()) << RecordingUi::calls.join("; ").toStdString();
    // Five actions give four messages, since hiding the loading overlay has nothing to show and
    // logs nothing.
    EXPECT_EQ(
        logged,
        (QStringList{"No common UI registered; not shown: toast", "No common UI registered; not shown: know dialog",
                     "No common UI registered; not shown: dialog", "No common UI registered; not shown: loading"}));
}

TEST_F(BaseViewTest, NavigateDefaults) {
    auto page = mounted(std::make_unique<TestPage>());
    // A single argument reaches the page as it is. With a second one, both are packed into a map
    // under data2 and data3, and without any the page gets an invalid QVariant.
    page->controller()->emitUiAction(UiActionType::commonNavigate, "/login", "only");
    EXPECT_EQ(nav.currentRoute(), "/login");
    EXPECT_EQ(nav.currentPage()->property("arg"), QVariant("only"));
    page->controller()->emitUiAction(UiActionType::commonNavigate, "/login", "two", 3);
    EXPECT_EQ(nav.currentPage()->property("arg"), QVariant(QVariantMap{{"data2", "two"}, {"data3", 3}}));
    page->controller()->emitUiAction(UiActionType::commonNavigate, "/login");
    EXPECT_FALSE(nav.currentPage()->property("arg").isValid());
    page->controller()->emitUiAction(UiActionType::commonNavigate, "");
    page->controller()->emitUiAction(UiActionType::commonNavigate, 5);
    // The splash page and three pushes of "/login" make 4; the empty route and the number 5 have
    // pushed nothing.
    EXPECT_EQ(nav.depth(), 4);
    page->controller()->emitUiAction(UiActionType::commonNavigate, "/home", "ignored");
    // "/home" replaces the whole stack instead of adding a fifth page.
    EXPECT_EQ(nav.routeNames(), QStringList{"/home"});
}

TEST_F(BaseViewTest, SetStateRebuildsOnlyWhileMounted) {
    auto page = mounted(std::make_unique<TestPage>());
    page->controller()->emitUiAction(UiActionType::commonSetState, "ignored");
    EXPECT_EQ(page->rebuilds, 1);
    // After dispose() the page object still exists, so setState() may be called, but it must not
    // reach rebuild(): the count stays at 1.
    page->dispose();
    page->setState();
    EXPECT_EQ(page->rebuilds, 1);
}

// A page whose rebuild throws, as a failed null check in a build does.
class ThrowingPage : public TestPage {
protected:
    void rebuild() override {
        // Counts before throwing, so rebuilds tells how many attempts were made, including the
        // failed ones.
        TestPage::rebuild();
        throw std::runtime_error("Null check operator used on a null value");
    }
};

class RecordingErrors : public kit::ErrorHandler {
public:
    void handle(const kit::ErrorReport& report) override { reports.append(report); }
    QList<kit::ErrorReport> reports;
};

TEST_F(BaseViewTest, AThrowingRebuildGoesToTheErrorHookAndThePageStays) {
    auto errors = std::make_shared<RecordingErrors>();
    kit::setErrorHandler(errors);
    auto page = mounted(std::make_unique<ThrowingPage>());
    page->controller()->emitUiAction(UiActionType::commonSetState);
    page->setState();
    // Both ways to a rebuild, the emitted action and the direct setState(), are tried. Neither
    // lets the exception out to the caller, and the first failure does not block the second
    // attempt.
    EXPECT_EQ(page->rebuilds, 2);
    EXPECT_TRUE(page->mounted());
    // ASSERT rather than EXPECT, because the lines below index into the list.
    ASSERT_EQ(errors->reports.size(), 2);
    EXPECT_EQ(errors->reports[0].exception, "Null check operator used on a null value");
    EXPECT_TRUE(errors->reports[0].context.endsWith(QStringLiteral("rebuild")));
    // The handler is global, so it is taken out again for the tests that follow.
    kit::setErrorHandler(nullptr);
}

TEST_F(BaseViewTest, OwnListenerReplacesTheDefaultForThatPageOnly) {
    OwnDialogPage own;
    kit::mount(&own);
    auto plain = mounted(std::make_unique<TestPage>("plain"));
    own.controller()->emitUiAction(UiActionType::commonShowDialog, "cancel");
    plain->controller()->emitUiAction(UiActionType::commonShowDialog, "cancel");
    // The page's own listener gets the raw key "cancel". Translation is part of the default
    // handler, so only the plain page's dialog shows the translated text.
    EXPECT_EQ(own.own, QStringList{"cancel"});
    EXPECT_EQ(RecordingUi::calls, QStringList{"know info=取消 content= dismissible=0"});
    // A count of 1 shows that the default was replaced: with both registered, the dialog would
    // also appear in RecordingUi::calls.
    EXPECT_EQ(own.controller()->uiActionBus.handlerCount(UiActionType::commonShowDialog), 1);
}

TEST_F(BaseViewTest, EmbeddingPageInterceptsTheChildsActions) {
    EmbeddingPage page;
    kit::mount(&page);
    ASSERT_NE(page.child->controller(), nullptr);
    page.child->controller()->emitUiAction(UiActionType::commonNavigate, "/inner");
    EXPECT_EQ(nav.currentRoute(), "/splash");  // consumed
    page.child->controller()->emitUiAction(UiActionType::commonNavigate, "/login");
    EXPECT_EQ(nav.currentRoute(), "/login");  // passed on to the child's default
    // The interceptor sees both routes, including the one it lets through.
    EXPECT_EQ(page.intercepted, (QStringList{"/inner", "/login"}));
    // Pointer and tag are taken while the child is still mounted, to be compared after the
    // disposal.
    ChildController* childController = page.child->controller();
    const QString childTag = page.child->controllerTag();
    page.dispose();  // the embedded view goes with it, its disposed-callback first
    EXPECT_FALSE(page.child->mounted());
    EXPECT_EQ(page.disposedChild, childController);
    EXPECT_FALSE(kit::Deps::instance().isRegistered<ChildController>(childTag));
    EXPECT_EQ(doro::ControllerRegistry::instance().findLast<ChildController>(), nullptr);
}

TEST_F(BaseViewTest, DisposalRemovesFromBothRegistriesAndSilencesEmits) {
    auto& registry = doro::ControllerRegistry::instance();
    // The controller of the page pushed in SetUp() is the oldest one, so findLast() has to come
    // back to it once both newer pages are gone.
    TestController* splash = dynamic_cast<TestPage*>(nav.currentPage())->controller();
    // Drops the splash page's "init" entry, so the list below starts with "init first".
    TestController::life.clear();
    auto first = mounted(std::make_unique<TestPage>("first"));
    auto second = mounted(std::make_unique<TestPage>("second"));
    TestController* secondController = second->controller();
    const QString secondTag = second->controllerTag();
    EXPECT_TRUE(kit::Deps::instance().isRegistered<TestController>(secondTag));
    EXPECT_EQ(registry.findLast<TestController>(), secondController);

    second->dispose();
    EXPECT_FALSE(kit::Deps::instance().isRegistered<TestController>(secondTag));
    // findLast() gives the newest controller still registered, so after the second page's disposal
    // the answer moves back to the first.
    EXPECT_EQ(registry.findLast<TestController>(), first->controller());
    EXPECT_EQ(TestController::life, (QStringList{"init first", "init second", "close second"}));
    RecordingUi::calls.clear();
    // An action emitted after the disposal must not reach the default toast handler any more.
    secondController->emitUiAction(UiActionType::commonShowToast, "late");
    EXPECT_TRUE(RecordingUi::calls.isEmpty());

    // No dispose() call comes first here: deleting the page alone has to unregister and close its
    // controller.
    first.reset();  // deleted while mounted: disposed on the way out
    EXPECT_EQ(registry.findLast<TestController>(), splash);
    EXPECT_EQ(TestController::life.last(), "close first");
}

TEST_F(BaseViewTest, TagsStayUniqueWithinOneMillisecond) {
    // The fixed clock gives both pages the same millisecond, so the time alone cannot tell their
    // tags apart.
    kit::FakeClock clock(1'700'000'000'123);
    kit::Clock::setInstance(&clock);
    auto a = mounted(std::make_unique<TestPage>("a"));
    auto b = mounted(std::make_unique<TestPage>("b"));
    // The clock is a local object, so the global pointer to it is cleared before it ends. The tags
    // were already made at mounting and do not change.
    kit::Clock::setInstance(nullptr);
    // The first tag is the plain type name and time; the second page, made in the same
    // millisecond, has to get something different.
    EXPECT_EQ(a->controllerTag(), "TestController_1700000000123");
    EXPECT_NE(a->controllerTag(), b->controllerTag());
    // Each tag leads to its own controller, so the second registration has not overwritten the
    // first.
    EXPECT_EQ(kit::Deps::instance().find<TestController>(a->controllerTag())->name, "a");
    EXPECT_EQ(kit::Deps::instance().find<TestController>(b->controllerTag())->name, "b");
}

TEST_F(BaseViewTest, LanguageSwitchRetranslatesMountedPages) {
    auto page = mounted(std::make_unique<TestPage>());
    // The page calls no setState() itself: the change of locale alone has to trigger the one
    // rebuild, even though no table is registered for English.
    kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(page->rebuilds, 1);
}

}  // namespace
