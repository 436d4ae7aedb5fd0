#pragma once

#include "controller_fixture.h"

#include "doro/common/utils/tray/tray_controller.h"
#include "doro/common/utils/tray/tray_manager_util.h"
#include "doro/common/utils/tray/tray_menu_manager.h"
#include "doro/common/utils/tray/tray_ports.h"
#include "doro/pages/home_services.h"
#include "menudock/tray_manager.h"
#include "shared/common/i18n/languages.h"
#include "shared/modules/connection/traffic_stats_manager.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace traytest {

using namespace conntest;
using doro::TrayMenuItem;
using doro::UserStatus;

// The platform service that follows the controller's display state and answers node switches
// from a script.
class SwitchingVpn : public FakeVpn {
public:
    // Borrowed, and null until the fixture's SetUp fills it in. A successful start or stop writes
    // through it, so it has to be set before either runs.
    VpnConnectionController* controller = nullptr;
    bool stopThrows = false;
    bool switchThrows = false;
    // Success by default. It is returned only if switchThrows is off.
    DesktopNodeSwitchResult switchAnswer{true, {}};
    // When set, a switch waits here after it has been recorded, so a test can look at the state in
    // between and then complete it.
    std::optional<kit::Completer<>> holdSwitch;
    QStringList switches;

    QCoro::Task<bool> start(bool isReconnect, bool userIntent) override {
        auto t = FakeVpn::start(isReconnect, userIntent);
        const bool up = co_await std::move(t);
        // Only a successful start shows as connected; after a failed one the display state is left
        // as it was.
        if (up) controller->vpnDisplayState().set(VpnDisplayState::connected);
        co_return up;
    }
    QCoro::Task<> stop(bool isReconnect, bool userIntent) override {
        // Thrown before the base stop runs, so the display state does not change to disconnected.
        if (stopThrows) throw std::runtime_error("stop failed");
        auto t = FakeVpn::stop(isReconnect, userIntent);
        co_await std::move(t);
        controller->vpnDisplayState().set(VpnDisplayState::disconnected);
    }
    QCoro::Task<DesktopNodeSwitchResult> switchNode(bool autoSelect, QString networkId, QString nodeId) override {
        // Recorded before the wait and the throw, so failed switches are seen too. A fixed choice
        // of n-b in net-1 is kept as "fixed/net-1/n-b".
        switches << QStringLiteral("%1/%2/%3").arg(autoSelect ? "auto" : "fixed", networkId, nodeId);
        if (holdSwitch) co_await *holdSwitch;
        if (switchThrows) throw std::runtime_error("stream gone");
        co_return switchAnswer;
    }
};

// The native end of "menudock": keeps every call and answers success, or refuses icons as the
// plug-in does for a missing file.
struct NativeTray {
    // Must stay above the channel, whose initializer takes the native side of this hub; members
    // are initialized in the order of their declaration.
    engine::MessengerHub hub;
    engine::MethodChannel channel{hub.nativeSide(), QStringLiteral("menudock")};
    QList<engine::MethodCall> calls;
    bool refuseIcon = false;

    NativeTray() {
        // The handler keeps a pointer to this object, so the object must stay where it was built.
        channel.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
            // Recorded before the answer is chosen, so a refused icon counts as a call as well.
            calls.append(call);
            if (refuseIcon && call.method == QLatin1String("setIcon"))
                result.error(QStringLiteral("bad_icon"), QStringLiteral("no icon file at \"iconPath\""));
            else result.success();
        });
    }
    int count(const QString& method) const {
        int n = 0;
        for (const auto& c : calls) n += c.method == method;
        return n;
    }
    // Searches from the newest call back. An empty map means that the method was not called, or
    // was called without a map of arguments.
    QVariantMap lastArguments(const QString& method) const {
        for (auto it = calls.crbegin(); it != calls.crend(); ++it)
            if (it->method == method) return it->arguments.toMap();
        return {};
    }
    // The items of the newest menu sent. Before the first menu, or after the calls were cleared,
    // the list is empty and lookups by key find nothing.
    QVariantList lastMenu() const {
        for (auto it = calls.crbegin(); it != calls.crend(); ++it)
            if (it->method == QLatin1String("setContextMenu"))
                return it->arguments.toMap().value("menu").toMap().value("items").toList();
        return {};
    }
    // The sent item with `key`, at any depth.
    static QVariantMap find(const QVariantList& items, const QString& key) {
        for (const QVariant& v : items) {
            const QVariantMap m = v.toMap();
            if (m.value("key").toString() == key) return m;
            // An item without a submenu gives an empty list, which ends the recursion. A match
            // holds at least its key, so an empty result means to go on with the next item.
            const QVariantMap inner = find(m.value("submenu").toMap().value("items").toList(), key);
            if (!inner.isEmpty()) return inner;
        }
        return {};
    }
    QVariantMap item(const QString& key) const { return find(lastMenu(), key); }
    // The keys directly under one chooser, in menu order; deeper levels are not included.
    QStringList keysOf(const QString& chooser) const {
        QStringList out;
        for (const QVariant& v : item(chooser).value("submenu").toMap().value("items").toList())
            out << v.toMap().value("key").toString();
        return out;
    }
    // Goes from the native side to the app. Callers run the event loop afterwards before they look
    // for an effect.
    void send(const QString& method, const QVariant& args = {}) { channel.invokeMethod(method, args); }
    // What the plug-in reports when its menu opens or closes.
    void reportMenuShown(bool shown) {
        send(QStringLiteral("onTrayMenuVisibilityChanged"), QVariantMap{{"visible", shown}});
    }
    // A click on the sent item with `key`, with its id.
    void click(const QString& key) {
        // The id is looked up in the newest menu at the moment of the click, so the entry must be
        // in the menu sent last.
        const QVariantMap m = item(key);
        send(QStringLiteral("onTrayMenuItemClick"), QVariantMap{{"id", m.value("id")}, {"key", key}});
    }
};

// Gives three outcomes: yes or no, no answer at all (the default), or an exception. The question
// is recorded in each case, so a test can wait for it even if the dialog then fails.
class ScriptedConfirm : public doro::TrayConfirm {
public:
    std::optional<bool> answer;
    bool throws = false;
    QStringList asked;
    QCoro::Task<std::optional<bool>> showConfirm(QString message, QString, QString) override {
        asked << message;
        if (throws) throw std::runtime_error("dialog failed");
        co_return answer;
    }
};

// Keeps the exit code instead of ending the process; an empty value means that no exit was asked
// for.
class RecordingExit : public doro::AppExit {
public:
    std::optional<int> code;
    void exitApp(int c) override { code = c; }
};

class ScriptedTunnelStop : public doro::TrayTunnelStop {
public:
    int stops = 0;
    bool throws = false;
    QCoro::Task<bool> stopVpn() override {
        // Counted before the throw, so a failed stop still shows as an attempt.
        ++stops;
        if (throws) throw std::runtime_error("plug-in gone");
        co_return true;
    }
};

class FixedRetry : public doro::TunnelRetryState {
public:
    bool on = false;
    bool retrying() const override { return on; }
};

class FixedScheme : public doro::ColorScheme {
public:
    bool dark = false;
    bool isDark() const override { return dark; }
};

class RecordingWindow : public doro::TrayWindow {
public:
    int shows = 0;
    QCoro::Task<> showAndActivateWindow() override {
        ++shows;
        co_return;
    }
};

// Stands for the home page and so sees only the clicks that the glue passes on.
class RecordingClicks : public doro::TrayMenuClickHandler {
public:
    QStringList keys;
    QCoro::Task<> onTrayMenuItemClick(QString key) override {
        keys << key;
        co_return;
    }
};

// The tray model and glue on the real connection controller and fake manager, with the app's
// channel client talking to a scripted native tray over the engine's messenger.
class TrayFixture : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        // The tests compare English labels, so the locale is set here and not taken from the
        // machine.
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // Set before the service is registered, so it cannot be started through the registry
        // without a controller.
        switching->controller = controller.get();
        registry.put<VpnService>(switching);
        channel = std::make_unique<menudock::TrayManager>(native.hub.appSide(), assets.path());
        doro::TrayMenuPorts mp;
        mp.controller = controller.get();
        mp.model = &vn;
        mp.networks = networks.get();
        mp.cache = &cache;
        mp.tray = &tray;
        mp.traffic = &traffic();
        mp.scheme = &scheme;
        mp.retry = &retry;
        mp.tunnel = &tunnelStop;
        mp.exit = &exit;
        mp.assetsDir = assets.path();
        model = std::make_unique<doro::TrayMenuManager>(mp);
        doro::TrayGluePorts gp;
        gp.channel = channel.get();
        gp.controller = controller.get();
        gp.model = model.get();
        gp.tray = &tray;
        gp.confirm = &confirm;
        gp.window = &window;
        gp.toasts = &toasts;
        gp.traffic = &traffic();
        glue = std::make_unique<doro::TrayManagerUtil>(gp);
        // The two need each other: the glue gets the model through its ports, so the model can
        // learn of the glue only now.
        model->setGlue(glue.get());
        glue->setOnMenuItemClick(&clicks);
    }

    void TearDown() override {
        // Takes things down in the reverse order of their making. The glue points to the model and
        // the channel, and all of them must be gone before the base fixture clears its part.
        glue.reset();
        model.reset();
        channel.reset();
        settle();
        ControllerFixture::TearDown();
    }

    // One instance for the whole process, so the model, the glue and the tests see the same
    // totals.
    static TrafficStatsManager& traffic() { return TrafficStatsManager::instance(); }
    static bool isConnectedLikeState(VpnDisplayState s) { return doro::TrayManagerUtil::isConnectedLike(s); }

    // Two networks (the second without nodes) and two nodes of the first; signed in, tray up, and
    // its menu open, as it is when its entries are clicked.
    void startSignedIn() {
        tray.status.set(UserStatus::loggedIn);
        // The first name contains 0x1F, which menu labels use to separate their parts, and a line
        // break. A name copied unchanged into a label would split it in the wrong place.
        manager->setReply("ClientListNetworks",
                          Reply::ok(networkList({network("net-1",
                                                         "R&D\x1F"
                                                         "Office\n",
                                                         2),
                                                 network("net-2", "Lab", 0), network("net-3", "Berlin", 1)})));
        manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n-b", "Beta"), node("n-a", "Alpha")})));
        // The same networks as in the reply, put straight into the model so that the menu can list
        // them without a fetch.
        vn.networks.assign({network("net-1",
                                    "R&D\x1F"
                                    "Office\n",
                                    2),
                            network("net-2", "Lab", 0), network("net-3", "Berlin", 1)});
        QCoro::waitFor(controller->changeNetwork(network("net-1",
                                                         "R&D\x1F"
                                                         "Office\n",
                                                         2)));
        model->init();
        QCoro::waitFor(
            glue->init(QStringLiteral("packages/shared/assets/images/doro_logo_disconnected.ico"), model->buildMenu()));
        // A closed menu is not sent again for each change, so without this most tests would read
        // an outdated one.
        native.reportMenuShown(true);
        // Three keys are the automatic entry and the two nodes, so the node list has arrived.
        pumpUntil([&] { return glue->menu() && native.keysOf("node_selection").size() == 3; });
        // The load init started may still be fetching and would send a menu when it ends; a newer
        // load run to its end leaves the older one nothing to send.
        QCoro::waitFor(model->loadNetworkNodeMenuItems());
        settle();
    }

    // Returns once the refreshed menu has had time to reach the native side, so a lookup right
    // after it reads the new menu.
    void refresh() {
        QCoro::waitFor(model->refreshMenu(true));
        settle();
    }

    // Runs the event loop until `done`, moving the fake clock 100 ms a turn while no user connect or
    // disconnect runs (so the cooldown passes, but the connect gate's time limit never does).
    void runUntil(const std::function<bool()>& done) {
        // The limit of 15 s is measured in real time, because the loop itself moves the fake
        // clock.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!controller->isConnectRequestInProgress()) clock.advance(100);
        }
    }

    QTemporaryDir assets;
    NativeTray native;
    // Shared with the registry, while the fixture keeps its own typed pointer for the scripts and
    // counters.
    std::shared_ptr<SwitchingVpn> switching = std::make_shared<SwitchingVpn>();
    doro::TrayController tray;
    ScriptedConfirm confirm;
    RecordingExit exit;
    RecordingWindow window;
    ScriptedTunnelStop tunnelStop;
    FixedScheme scheme;
    FixedRetry retry;
    RecordingClicks clicks;
    // These three are declared after everything they point to, so they are destroyed first even
    // without TearDown.
    std::unique_ptr<menudock::TrayManager> channel;
    std::unique_ptr<doro::TrayMenuManager> model;
    std::unique_ptr<doro::TrayManagerUtil> glue;
};

}  // namespace traytest
