/*
 * Runs the desktop home page: a navigation rail, a side panel that opens and closes, and the
 * connection panel, plus the controller's one-time start flow. Clicks on the rail and tray menu
 * items end in methods that change state_ and then call rebuild(), which brings the widgets in
 * line with it and emits stateChanged. Before most of these changes canLeaveFeedbackPanel() is
 * awaited, and because the page can be destroyed during an await, the methods check a QPointer
 * before they touch members again. The window is resized only when the panel goes from closed to
 * open or back.
 */
#include "doro/pages/desktop_home_page.h"

#include "doro/common/utils/window_manager_util.h"
#include "doro/common/utils/window_size.h"
#include "doro/pages/desktop_home_side_panel.h"
#include "doro/pages/home_panels.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/modules/connection/widgets/common_connection_widget.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/deps.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace doro {

namespace {

const QString kDesktopHomePageTag = QStringLiteral("DesktopHome");

// Needs a non-null pointer, since rethrowing a null one is undefined; callers test it first.
QString describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Spawned, so the panel's state has already changed while the window is still being resized.
void widenLater() { kit::spawn(WindowSizeUtil::toWide(), QStringLiteral("DesktopHome.widen")); }
void narrowLater() { kit::spawn(WindowSizeUtil::toNarrow(), QStringLiteral("DesktopHome.narrow")); }

// An index that matches no destination falls out of the switch and gives an empty id.
QString destinationPanelId(int index) {
    switch (static_cast<HomeNavDestination>(index)) {
        case HomeNavDestination::mySubscription:
            return QStringLiteral("home.side_panel.my_subscription");
        case HomeNavDestination::loginDevices:
            return QStringLiteral("home.side_panel.login_devices");
        case HomeNavDestination::moreSettings:
            return QStringLiteral("home.side_panel.more_settings");
    }
    return {};
}

}  // namespace

// Each lookup may find nothing, so users of these pointers test them for null. `panels` is not
// filled in here.
HomeServices HomeServices::fromDeps(kit::Deps& deps) {
    HomeServices s;
    s.connection = deps.tryFind<HomeConnection>();
    s.tray = deps.tryFind<HomeTray>();
    s.stageMonitor = deps.tryFind<StageMonitor>();
    s.account = deps.tryFind<HomeAccountChecks>();
    return s;
}

// The flag is set before the spawn, so a second call does nothing even while the first flow is
// still running.
void DesktopHomeController::onReady() {
    if (started_) return;
    started_ = true;
    kit::spawn(runStartFlow(), QStringLiteral("DesktopHome.startFlow"));
}

QCoro::Task<> DesktopHomeController::runStartFlow() {
    LogUtils& log = logUtil();
    // A copy kept in the coroutine frame, so the flow does not go back to the controller's members
    // after an await. The services pointed to must still outlive the flow.
    const HomeServices s = services_;
    if (s.stageMonitor) {
        // Each awaited step keeps its own failure and logs it, so a monitor that fails to start
        // does not prevent the restore, nor a failed restore the tray login below.
        std::exception_ptr failure;
        try {
            co_await s.stageMonitor->startMonitoring();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            log.warning(QStringLiteral("VPN stage listener start failed: ") + describe(failure), kDesktopHomePageTag);
    }
    if (s.connection) {
        std::exception_ptr failure;
        try {
            co_await s.connection->startInitialRestore();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            log.warning(QStringLiteral("Home initial restore failed: ") + describe(failure), kDesktopHomePageTag);
    }
    if (s.tray) s.tray->login();
    if (HomeAccountChecks* account = s.account) {
        // The pointer is passed as a parameter, not captured: parameters are copied into the
        // coroutine frame, while captures live in the lambda object, which is gone after this
        // statement. The two account tasks are spawned separately and do not wait for each other.
        kit::spawn(
            [](HomeAccountChecks* a) -> QCoro::Task<> {
                logUtil().printDebug(QStringLiteral("预拉用户信息"), kDesktopHomePageTag);
                const bool ok = co_await a->getUserInfo();
                logUtil().printDebug(
                    QStringLiteral("用户信息 ok=") + (ok ? QStringLiteral("true") : QStringLiteral("false")),
                    kDesktopHomePageTag);
            }(account),
            QStringLiteral("DesktopHome.userInfo"));
        kit::spawn(
            [](HomeAccountChecks* a) -> QCoro::Task<> {
                std::exception_ptr failure;
                QString result;
                try {
                    result = co_await a->checkVersionCompatibility();
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure) {
                    logUtil().printDebug(QStringLiteral("版本检查异常: ") + describe(failure), kDesktopHomePageTag);
                } else {
                    logUtil().printDebug(QStringLiteral("版本检查结果: ") + result, kDesktopHomePageTag);
                }
            }(account),
            QStringLiteral("DesktopHome.versionCheck"));
    }
}

DesktopHomePage::DesktopHomePage(HomeServices services, QWidget* parent)
    : DesktopShellBaseView(parent), services_(services) {
    setObjectName(QStringLiteral("page.home"));
}

DesktopHomePage::~DesktopHomePage() = default;

QWidget* DesktopHomePage::getChild() {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The callbacks and the tasks they start check this pointer, as they may run after the page is
    // gone.
    QPointer<DesktopHomePage> self(this);
    CommonHomeNavBar::Callbacks callbacks;
    callbacks.onItemSelected = [self](int index) {
        if (self) kit::spawn(self->onNavItemSelected(index), QStringLiteral("DesktopHome.select"));
    };
    callbacks.onTogglePanel = [self]() {
        if (self) kit::spawn(self->togglePanel(), QStringLiteral("DesktopHome.toggle"));
    };
    callbacks.onRefresh = [self]() {
        if (self && self->services_.connection)
            kit::spawn(self->services_.connection->refreshNetUserData(true), QStringLiteral("DesktopHome.refresh"));
    };
    rail_ = new CommonHomeNavBar(std::move(callbacks), body);
    row->addWidget(rail_);
    sidePanel_ = makeViewSlot(QStringLiteral("home.side_panel"), body);
    sidePanel_->setFixedWidth(kSidePanelWidth);
    // Lets the style sheet's background be painted even when the slot is a QWidget subclass, which
    // does not do so by itself.
    sidePanel_->setAttribute(Qt::WA_StyledBackground, true);
    // The dot in the object name is escaped; otherwise the selector would read "side_panel" as a
    // class name and match nothing.
    sidePanel_->setStyleSheet(
        QStringLiteral("#home\\.side_panel { background: %1; }")
            .arg(vexa::semantic_theme::color(QStringLiteral("color.semantic.type_bg.bg-default"), Qt::white).name()));
    auto* sideColumn = new QVBoxLayout(sidePanel_);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->addWidget(new DesktopHomeSidePanel(*this, services_.panels, sidePanel_));
    row->addWidget(sidePanel_);
    connectionPanel_ = makeViewSlot(QStringLiteral("home.connection_panel"), body);
    // The connection panel, when the connection controller is registered.
    const ConnectionPanelPorts ports = services_.panels ? services_.panels->connectionPanel() : ConnectionPanelPorts{};
    // With incomplete ports the slot stays empty but keeps its place in the row, so the layout is
    // the same either way.
    if (ports.complete()) {
        auto* panelColumn = new QVBoxLayout(connectionPanel_);
        panelColumn->setContentsMargins(0, 0, 0, 0);
        panelColumn->addWidget(new CommonConnectionWidget(ports, {24, 16, 24, 24}, {}, connectionPanel_));
    }
    // The only item with a stretch factor, so it takes the width left over by the rail and the
    // fixed side panel.
    row->addWidget(connectionPanel_, 1);
    return body;
}

// The first rebuild() applies the initial state before the controller starts. onReady() is put off
// to a later event-loop turn, by which time the page may have been unmounted, hence the checks
// inside.
void DesktopHomePage::initState() {
    DesktopShellBaseView::initState();
    if (services_.tray) services_.tray->setOnMenuItemClick(this);
    rebuild();
    QPointer<DesktopHomePage> self(this);
    // The controller's first-frame hook.
    QTimer::singleShot(0, this, [self]() {
        if (self && self->mounted() && self->controller()) self->controller()->onReady();
    });
}

// Clears the handler only while it is still this page. If a newer page has already registered
// itself, clearing here would cut off that page's tray clicks.
void DesktopHomePage::disposeState() {
    if (services_.tray && services_.tray->menuItemClickHandler() == this) services_.tray->clearOnMenuItemClick();
}

// The one place where state_ reaches the widgets, so each change of state_ has to be followed by a
// call. A sub-view flag counts only with its own index: choose plan with 0, feedback and account
// security with 2. With index 2 and both flags set, feedback wins; with index 1 the flags have no
// effect.
void DesktopHomePage::rebuild() {
    if (rail_) rail_->setSelectedIndex(state_.selectedIndex);
    if (sidePanel_) {
        sidePanel_->setVisible(state_.selectedIndex.has_value());
        // The panel's current content, for the screens that fill it.
        QString content;
        if (state_.selectedIndex) {
            content = destinationPanelId(*state_.selectedIndex);
            if (*state_.selectedIndex == 0 && state_.showChoosePlan)
                content = QStringLiteral("home.side_panel.choose_plan");
            if (*state_.selectedIndex == 2 && state_.showFeedback) {
                content = QStringLiteral("home.side_panel.feedback");
            } else if (*state_.selectedIndex == 2 && state_.showAccountSecurity) {
                content = QStringLiteral("home.side_panel.account_security");
            }
        }
        sidePanel_->setAccessibleDescription(content);
    }
    update();
    emit stateChanged();
}

// feedbackCanExit is left alone, as it is consulted only while showFeedback is set.
void DesktopHomePage::clearSubViews() {
    state_.showChoosePlan = false;
    state_.showAccountSecurity = false;
    state_.showFeedback = false;
}

void DesktopHomePage::refreshOnPanelChange(int index) { emit panelRefreshRequested(index); }

// Gives true at once when feedback is not shown or has set no check; otherwise the check decides,
// and it may suspend for as long as it needs.
QCoro::Task<bool> DesktopHomePage::canLeaveFeedbackPanel() {
    if (!state_.showFeedback || !state_.feedbackCanExit) co_return true;
    // Copied into the coroutine frame, so the function object stays alive during the await even if
    // the check replaces state_.feedbackCanExit or the page is destroyed.
    const std::function<QCoro::Task<bool>()> check = state_.feedbackCanExit;
    co_return co_await check();
}

// Selecting the open item again closes the panel. An empty selectedIndex equals no index, so a
// closed panel always takes the opening path.
QCoro::Task<> DesktopHomePage::onNavItemSelected(int index) {
    if (state_.selectedIndex == index) {
        co_await closePanel();
        co_return;
    }
    QPointer<DesktopHomePage> self(this);
    const bool allowed = co_await canLeaveFeedbackPanel();
    if (!self || !allowed) co_return;
    // Read after the await, since the panel may have opened or closed while the check was pending.
    // From closed to index 2 it is true and the window widens; from 2 to 1 it is false and the
    // width stays.
    const bool wasClosed = !state_.selectedIndex.has_value();
    state_.selectedIndex = index;
    clearSubViews();
    refreshOnPanelChange(index);
    rebuild();
    if (wasClosed) widenLater();
}

// Opening starts at index 0, whatever was selected before; closing goes through closePanel() and
// so through the feedback check.
QCoro::Task<> DesktopHomePage::togglePanel() {
    if (!state_.selectedIndex) {
        state_.selectedIndex = 0;
        refreshOnPanelChange(0);
        rebuild();
        widenLater();
        co_return;
    }
    co_await closePanel();
}

// An already closed panel returns early, so the window is not narrowed again. A refusal by the
// feedback check leaves both the panel and the window as they are.
QCoro::Task<> DesktopHomePage::closePanel() {
    if (!state_.selectedIndex) co_return;
    QPointer<DesktopHomePage> self(this);
    const bool allowed = co_await canLeaveFeedbackPanel();
    if (!self || !allowed) co_return;
    state_.selectedIndex.reset();
    clearSubViews();
    rebuild();
    narrowLater();
}

// Differs from onNavItemSelected() in two ways: choosing the index already open keeps the panel
// open, and the widening is awaited, so the tray action ends after it. No member is used after
// that last await.
QCoro::Task<> DesktopHomePage::openPanelFromTray(int index) {
    QPointer<DesktopHomePage> self(this);
    const bool allowed = co_await canLeaveFeedbackPanel();
    if (!self || !allowed) co_return;
    const bool wasClosed = !state_.selectedIndex.has_value();
    state_.selectedIndex = index;
    clearSubViews();
    refreshOnPanelChange(index);
    rebuild();
    if (wasClosed) co_await WindowSizeUtil::toWide();
}

QCoro::Task<> DesktopHomePage::openAccountSecurityFromTray() {
    QPointer<DesktopHomePage> self(this);
    const bool allowed = co_await canLeaveFeedbackPanel();
    if (!self || !allowed) co_return;
    const bool wasClosed = !state_.selectedIndex.has_value();
    state_.selectedIndex = static_cast<int>(HomeNavDestination::moreSettings);
    // Set one by one instead of with clearSubViews(), because one flag has to end up true.
    // showFeedback must be false here, as rebuild() would otherwise prefer it.
    state_.showChoosePlan = false;
    state_.showFeedback = false;
    state_.showAccountSecurity = true;
    refreshOnPanelChange(*state_.selectedIndex);
    rebuild();
    if (wasClosed) co_await WindowSizeUtil::toWide();
}

void DesktopHomePage::handleShowChoosePlan() {
    const bool wasClosed = !state_.selectedIndex.has_value();
    // The choose-plan view exists only under index 0, so the selection moves there from another
    // index or from closed. Unlike a rail click, this emits no panelRefreshRequested.
    if (state_.selectedIndex != 0) state_.selectedIndex = 0;
    state_.showChoosePlan = true;
    state_.showAccountSecurity = false;
    rebuild();
    if (wasClosed) widenLater();
}

// Changes the flag alone, neither the index nor the window width, so it shows only while index 2
// is selected. setShowFeedback() works alike, and setShowChoosePlan() does so for index 0.
void DesktopHomePage::setShowAccountSecurity(bool on) {
    state_.showAccountSecurity = on;
    rebuild();
}

void DesktopHomePage::setShowFeedback(bool on) {
    state_.showFeedback = on;
    rebuild();
}

void DesktopHomePage::setShowChoosePlan(bool on) {
    state_.showChoosePlan = on;
    rebuild();
}

// The service pointers are copied to locals, so nothing here reads the page after an await. Only
// "idle" and "disconnected" lead to a connect; any other state, such as one still connecting,
// leads to a disconnect.
QCoro::Task<> DesktopHomePage::toggleConnectionFromTray() {
    HomeConnection* connection = services_.connection;
    HomeTray* tray = services_.tray;
    if (!connection) co_return;
    const QString state = connection->displayState();
    // A failure is held back until the tray's temporary header is cleared and is then rethrown, so
    // the header does not stay at "connecting" or "disconnecting" after an error.
    std::exception_ptr failure;
    if (state == QLatin1String("idle") || state == QLatin1String("disconnected")) {
        // Without a selected network no "connecting" header is shown, though userConnect() is
        // still called and may refuse by returning false; the menu is then refreshed.
        if (tray && connection->hasSelectedNetwork())
            tray->showTemporaryStatusHeaderState(QStringLiteral("connecting"));
        bool accepted = true;
        try {
            accepted = co_await connection->userConnect();
        } catch (...) {
            failure = std::current_exception();
        }
        if (tray) tray->clearTemporaryStatusHeaderState();
        if (failure) std::rethrow_exception(failure);
        if (!accepted && tray) tray->refreshMenu();
    } else {
        if (tray) tray->showTemporaryStatusHeaderState(QStringLiteral("disconnecting"));
        try {
            co_await connection->userDisconnect();
        } catch (...) {
            failure = std::current_exception();
        }
        if (tray) tray->clearTemporaryStatusHeaderState();
        if (failure) std::rethrow_exception(failure);
    }
}

// Takes the key by value, so the text stays valid in the coroutine frame across awaits. An
// exception from toggleConnectionFromTray() passes through and skips the menu refresh.
QCoro::Task<> DesktopHomePage::onTrayMenuItemClick(QString key) {
    QPointer<DesktopHomePage> self(this);
    HomeTray* tray = services_.tray;
    if (key == QLatin1String("system_proxy")) {
        co_await toggleConnectionFromTray();
        if (tray) tray->refreshMenuAfterAction();
    } else if (key == QLatin1String("my_subscription")) {
        // The window is brought to the front before the panel opens. The page may be destroyed
        // during that await, so `self` is checked before the next call, as in the other branches
        // that open a panel.
        co_await WindowManagerUtil::instance().showAndActivateWindow();
        if (self) co_await self->openPanelFromTray(static_cast<int>(HomeNavDestination::mySubscription));
    } else if (key == QLatin1String("account_settings")) {
        co_await WindowManagerUtil::instance().showAndActivateWindow();
        if (self) co_await self->openAccountSecurityFromTray();
    } else if (key == QLatin1String("open_main")) {
        co_await WindowManagerUtil::instance().showAndActivateWindow();
    } else if (key == QLatin1String("more_settings")) {
        co_await WindowManagerUtil::instance().showAndActivateWindow();
        if (self) co_await self->openPanelFromTray(static_cast<int>(HomeNavDestination::moreSettings));
    } else if (key == QLatin1String("exit")) {
        if (tray) co_await tray->handleExitApp();
    }
    // Network and node items are handled by the tray glue; other keys do nothing here.
}

}  // namespace doro
