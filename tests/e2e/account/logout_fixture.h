#pragma once

#include "pump.h"
#include "service_fakes.h"

#include "doro/channel/tunnel_plugin_channel.h"
#include "doro/common/utils/doro_logout_service.h"
#include "doro/common/utils/logout_ports.h"
#include "doro/common/utils/window_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/services/logout/base_logout_handler.h"

#include "engine/binary_messenger.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/navigator.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QLabel>
#include <QStackedWidget>
#include <QWidget>

namespace logouttest {

using namespace repostest;

// What the logout's collaborators saw, in order.
struct Recorder {
    QStringList steps;
    // Evaluated at the moment a step is added, so the text shows the state at that step and not at
    // the end of the run. With no function set, the bare step name is stored.
    std::function<QString()> note;  // appended to each step
    void add(const QString& step) { steps << step + (note ? note() : QString()); }
};

class FakeStream : public LogoutStreamControl {
public:
    explicit FakeStream(Recorder& r) : r_(r) {}
    void removeGrpcStreamListener() override { r_.add(QStringLiteral("stream.removeListener")); }
    // The body never suspends, and a QCoro task starts at the call, so the step is recorded even
    // before the caller awaits the result.
    QCoro::Task<> disposeStream() override {
        r_.add(QStringLiteral("stream.dispose"));
        co_return;
    }

private:
    Recorder& r_;
};

class FakeConnection : public LogoutConnectionControl {
public:
    explicit FakeConnection(Recorder& r) : r_(r) {}
    // The defaults describe an app with nothing to disconnect; a test sets both fields before it
    // starts the logout.
    bool panel = false;
    VpnDisplayState state = VpnDisplayState::idle;
    void clearSelection() override { r_.add(QStringLiteral("connection.clearSelection")); }
    bool connectionPanelShown() const override { return panel; }
    VpnDisplayState displayState() const override { return state; }
    // The state changes before the answer is given, so a displayState() call made later in the
    // same logout already reads disconnected.
    QCoro::Task<bool> userDisconnect() override {
        r_.add(QStringLiteral("connection.userDisconnect"));
        state = VpnDisplayState::disconnected;
        co_return true;
    }

private:
    Recorder& r_;
};

class FakeTray : public LogoutTray {
public:
    explicit FakeTray(Recorder& r) : r_(r) {}
    void logout() override { r_.add(QStringLiteral("tray.logout")); }

private:
    Recorder& r_;
};

// The tunnel plug-in's calls that the logout makes; `failStop` makes stopVpn throw.
class FakeTunnel : public TunnelPluginInterface {
public:
    explicit FakeTunnel(Recorder& r) : r_(r) {}
    bool failStop = false;
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> startWindowsVpn(ConnectParams) override { co_return; }
    // The step is recorded before the throw, so a failed stop still shows up in the list. The
    // exception is raised inside the coroutine and therefore reaches the caller at its co_await,
    // not at the call.
    QCoro::Task<bool> stopVpn(bool) override {
        r_.add(QStringLiteral("tunnel.stopVpn"));
        if (failStop)
            throw TunnelPluginError(QStringLiteral("stop"), QStringLiteral("BROKEN"), QStringLiteral("no service"));
        co_return true;
    }
    QCoro::Task<VpnStage> stage() override { co_return VpnStage{}; }
    QCoro::Task<QVariantMap> getState() override { co_return QVariantMap{}; }
    QCoro::Task<> startTrafficCounter() override { co_return; }
    QCoro::Task<> stopTrafficCounter() override {
        r_.add(QStringLiteral("tunnel.stopTrafficCounter"));
        co_return;
    }
    kit::Subscription vpnStageSnapshot(std::function<void(VpnStage)>) override { return {}; }
    kit::Subscription grpcStream(std::function<void(const QVariantMap&)>) override { return {}; }
    QCoro::Task<bool> clearPendingGrpcEvents() override {
        r_.add(QStringLiteral("tunnel.clearPendingGrpcEvents"));
        co_return false;
    }
    QCoro::Task<int> drainPendingGrpcEvents() override { co_return 0; }
    QCoro::Task<std::optional<QString>> getLastStartError() override { co_return std::nullopt; }

private:
    Recorder& r_;
};

// The desktop logout over a joined fake manager, the real store, overlay layer, window manager
// and navigator, with recording stand-ins for the stream, connection controller, tray and tunnel.
class LogoutFixture : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // Time-based rules read this clock from here on, so a test crosses a limit by advancing it
        // instead of waiting.
        kit::Clock::setInstance(&clock);
        // These times are static and outlive a single test; without the reset a logout from the
        // previous test could still count as recent.
        BaseLogoutHandler::resetTimes();
        kit::Translations& tr = kit::Translations::instance();
        tr.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        tr.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        // The tests compare toasts with literal English text, so the locale is fixed whatever the
        // machine uses.
        tr.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

        // The width differs from the 384 that the logout narrows to, which makes both a resize and
        // its absence visible.
        window.resize(640, 732);
        // The window is the parent and owns the layer, so the raw pointer is not deleted here. The
        // same holds for the stack below.
        layer = new kit::OverlayLayer(&window);
        kit::OverlayLayer::setInstance(layer);
        doro::WindowManager::setInstance(&wm);
        doro::WindowManagerUtil::resetInstanceForTest();
        stack = new QStackedWidget(&window);
        navigator = std::make_unique<kit::Navigator>(stack);
        navigator->setRoutes({{QStringLiteral("/home"), [](const QVariant&) { return new QWidget; }},
                              {QStringLiteral("/login"), [](const QVariant&) { return new QWidget; }}});
        kit::Navigator::setRoot(navigator.get());
        // The home page is entered before the listener is connected. The listener counts arrivals
        // at /login and ignores other routes.
        navigator->offAll(QStringLiteral("/home"));
        QObject::connect(navigator.get(), &kit::Navigator::routeChanged,
                         [this](const QString& current, const QString&) {
                             if (current == QLatin1String("/login")) ++loginNavigations;
                         });

        kit::Deps& deps = kit::Deps::instance();
        deps.put<LogoutStreamControl>(std::make_shared<FakeStream>(rec));
        auto conn = std::make_shared<FakeConnection>(rec);
        // The registry holds the shared owner; this pointer only lets tests set panel and state,
        // and it must not be used after TearDown removes the entry.
        connection = conn.get();
        deps.put<LogoutConnectionControl>(conn);
        deps.put<LogoutTray>(std::make_shared<FakeTray>(rec));

        // The service gets borrowed pointers, so everything assigned here has to live until
        // handler.reset() in TearDown.
        doro::DoroLogoutTargets t;
        t.client = client.get();
        t.users = userService.get();
        t.tunnel = &tunnel;
        t.userModel = model.get();
        t.virtualNetwork = &virtualNetwork;
        t.nodeCache = &nodeCache;
        t.traffic = &TrafficStatsManager::instance();
        t.registry = &kit::Deps::instance();
        handler = std::make_unique<doro::DoroLogoutService>(t);
        // The deleter does nothing because the unique_ptr stays the real owner. The registry entry
        // must therefore be removed before the handler is reset, or it would point at a destroyed
        // service.
        deps.put<LogoutService>(std::shared_ptr<LogoutService>(handler.get(), [](LogoutService*) {}));

        manager->setReply("AuthLogout", FakeManager::Reply::ok());
        doro::UserLoginStorage::setAccessToken(QStringLiteral("access-1"));
        doro::UserLoginStorage::setUser(QStringLiteral("erin"));
        // A step recorded as "tray.logout overlay=1 server=1" ran while the overlay was showing
        // and after one AuthLogout call had reached the manager.
        rec.note = [this] {
            return QStringLiteral(" overlay=%1 server=%2")
                .arg(int(doro::LoadingOverlay::isShowing()))
                .arg(manager->callCount("AuthLogout"));
        };
    }

    void TearDown() override {
        kit::Deps& deps = kit::Deps::instance();
        deps.remove<LogoutStreamControl>();
        deps.remove<LogoutConnectionControl>();
        deps.remove<LogoutTray>();
        deps.remove<LogoutService>();
        // The registry no longer refers to the handler at this point, and the window, navigator
        // and globals it may use are still in place.
        handler.reset();
        // The global root is cleared first, so it never points at a destroyed navigator.
        kit::Navigator::setRoot(nullptr);
        navigator.reset();
        doro::WindowManagerUtil::resetInstanceForTest();
        doro::WindowManager::setInstance(nullptr);
        kit::OverlayLayer::setInstance(nullptr);
        kit::Clock::setInstance(nullptr);
        ServicesFixture::TearDown();
    }

    // Runs a logout to its end; false when it threw.
    bool runLogout(std::optional<LogoutReason> reason, LogoutType type) {
        bool threw = false;
        // The coroutine uses its captures through this closure, so the closure is a named local
        // that lives until waitFor returns. Calling a temporary lambda instead would leave the
        // captures dangling after a suspension.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await handler->logout(reason, type);
            } catch (...) {
                threw = true;
            }
        };
        QCoro::waitFor(run());
        // The toast is started without being awaited, so it may appear only after the logout
        // itself has ended.
        settle();
        return !threw;
    }

    // Lets started-and-forgotten work (toasts) run.
    static void settle() { dorotest::settle(20); }

    // The bottom toast's text and whether it has the error look; empty when none shows.
    std::pair<QString, bool> shownToast() const {
        // The layer's current toast is preferred; otherwise the last pill found under the window
        // is used. With neither, the result is an empty text and false.
        auto* pill = qobject_cast<doro::FeedbackToastPill*>(layer->toast());
        if (!pill) {
            const auto pills = window.findChildren<doro::FeedbackToastPill*>();
            if (pills.isEmpty()) return {};
            pill = pills.last();
        }
        return {pill->label()->text(), pill->type() == doro::FeedbackToastType::error};
    }

    // Forgets the last toast and moves past the navigation de-duplication.
    void nextRound() {
        layer->hideToast();
        // Leftover pills are deleted at once, because shownToast also searches the window's
        // children and would otherwise report the previous round's message.
        for (auto* pill : window.findChildren<doro::FeedbackToastPill*>()) delete pill;
        // The step has to stay longer than kLoginNavigationDedupMs, or the next logout's return to
        // sign-in would be skipped.
        clock.advance(1000);
        settle();
        navigator->offAll(QStringLiteral("/home"));
        // The counters are cleared last, so nothing done by the reset itself is charged to the
        // next round.
        loginNavigations = 0;
        rec.steps.clear();
        manager->clearCalls();
    }

    // Declaration order matters here: the clock and recorder come before the members that keep
    // references to them, and the hub and window before the plugin and window manager. Destruction
    // runs in reverse, so the users go first.
    kit::FakeClock clock;
    Recorder rec;
    FakeTunnel tunnel{rec};
    FakeConnection* connection = nullptr;
    VirtualNetwork virtualNetwork;
    NetworkNodeMemoryCache nodeCache{clock};
    engine::MessengerHub hub;
    QWidget window;
    window_manager::WindowManagerPlugin plugin{hub.nativeSide(), &window};
    doro::WindowManager wm{hub.appSide()};
    kit::OverlayLayer* layer = nullptr;
    QStackedWidget* stack = nullptr;
    std::unique_ptr<kit::Navigator> navigator;
    int loginNavigations = 0;
    std::unique_ptr<doro::DoroLogoutService> handler;
};

}  // namespace logouttest
