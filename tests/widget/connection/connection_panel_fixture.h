/*
 * Lets tests drive the connection panel without a real tunnel. SetUp puts a recording session
 * service in the registry and installs the overlay layer and log sink; restoreWith then feeds
 * lists through the fake manager, and mountPanel builds the panel on the same controller and
 * models. Tests change those models or the display state and read the widgets once settle has run.
 * The layer and the sink are shared by the process, so TearDown takes them out again.
 */
#pragma once

#include "controller_fixture.h"

#include "shared/common/i18n/languages.h"
#include "shared/models/manager_config.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/connection/common_connection_controller.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_service_session_ready_mixin.h"
#include "shared/modules/connection/widgets/common_connection_widget.h"

#include "kit/log.h"
#include "kit/mountable.h"
#include "kit/overlay.h"

#include <QDir>
#include <QWidget>

namespace paneltest {

using namespace conntest;

// The platform service as the panel meets it: the shared session bookkeeping (its connected-since
// time) with start and stop recorded; a held start waits until the test releases it.
class SessionVpn : public VpnServiceSessionReadyMixin {
public:
    using VpnServiceSessionReadyMixin::VpnServiceSessionReadyMixin;
    int starts = 0;
    int stops = 0;
    bool startAnswer = true;
    // Empty means that start answers at once. To hold it, emplace the completer before the tap and
    // call complete() to let it go on.
    std::optional<kit::Completer<>> hold;
    QCoro::Task<bool> start(bool, bool) override {
        // Counted before the wait, so a test can see that a held start has begun. The answer is
        // read after the wait and may still be changed during it.
        ++starts;
        if (hold) co_await *hold;
        co_return startAnswer;
    }
    QCoro::Task<> stop(bool, bool) override {
        ++stops;
        co_return;
    }
    QCoro::Task<> handleUnhealthyPortReported() override { co_return; }
    void cancelUnhealthyPortReport(bool) override {}
    QCoro::Task<DesktopNodeSwitchResult> switchNode(bool, QString, QString) override { co_return {}; }
    QCoro::Task<> onSystemResume() override { co_return; }

protected:
    QCoro::Task<bool> isTunnelStageConnected() override { co_return false; }
};

// The real connection controller on the fake manager (ControllerFixture), a session service in
// its registry, the models the card reads, and a 320 x 684 host with an overlay layer.
class PanelFixture : public ControllerFixture {
protected:
    void SetUp() override {
        // The base comes first, because the session below is built from its controller.
        ControllerFixture::SetUp();
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        // An entry already registered for VpnService is dropped, so that the controller's calls
        // reach the session whose counters the tests read.
        registry.remove<VpnService>({}, true);
        session = std::make_shared<SessionVpn>(controller->display(), vn, nullptr, TrafficStatsManager::instance());
        registry.put<VpnService>(session);
        // The traffic manager is a singleton, and totals from an earlier test would otherwise show
        // on the card.
        TrafficStatsManager::instance().resetForNewSession();
        // The sink captures this fixture, so it must be removed before the fixture is destroyed.
        // Lines are kept as tag|message.
        kit::setLogSink([this](kit::LogLevel, const QString& tag, const QString& message) {
            logLines.append(tag + QLatin1Char('|') + message);
        });
        host.setFixedSize(320, 684);
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(0xFFF1F6FB));
        host.setPalette(pal);
        layer = new kit::OverlayLayer(&host);
        kit::OverlayLayer::setInstance(layer);
        host.show();
    }

    void TearDown() override {
        // Dialogs close first, while the panel that may have opened them still exists.
        layer->closeAllDialogs();
        // Null when no panel was mounted. A test that deletes the panel itself must also set the
        // pointer to null, or it would be deleted twice here.
        if (panel) {
            panel->dispose();
            delete panel;
        }
        settle();
        kit::OverlayLayer::setInstance(nullptr);
        kit::setLogSink({});
        ControllerFixture::TearDown();
    }

    // The ports hold plain pointers to the fixture's members and own nothing, so the panel has to
    // go before the fixture does.
    ConnectionPanelPorts ports() {
        ConnectionPanelPorts p;
        p.vpn = controller.get();
        p.model = &vn;
        p.registry = &registry;
        p.traffic = &TrafficStatsManager::instance();
        p.toasts = &toasts;
        p.access = &access;
        p.user = model.get();
        p.config = &managerConfig;
        return p;
    }

    // Lists on the manager, the initial restore done.
    void restoreWith(const QList<NetworkInfo>& networks, const QList<ServiceNodeInfo>& nodes) {
        // Both replies are in place before the restore starts, since it asks for them as it runs.
        manager->setReply("ClientListNetworks", Reply::ok(networkList(networks)));
        manager->setReply("ClientListServiceNodes", Reply::ok(nodeList(nodes)));
        auto restored = begin(controller->startInitialRestore());
        pumpUntil([&] { return *restored; });
    }

    CommonConnectionWidget* mountPanel() {
        panel = new CommonConnectionWidget(ports(), {24, 16, 24, 24}, {}, &host);
        panel->setGeometry(host.rect());
        kit::mount(panel);
        panel->show();
        // Preparation may fetch lists and the user, so call counts taken after this already
        // include those requests.
        pumpUntil([&] { return panel->controller()->prepared(); });
        settle();
        return panel;
    }

    void setState(VpnDisplayState s) {
        // Sets the state directly, with no start or stop of the session, so its counters stay as
        // they were.
        controller->vpnDisplayState().set(s);
        settle();
    }

    static void english() { kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    static void chinese() { kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China)); }

    static QString outDir() {
        const QString dir =
            qEnvironmentVariable("DORO_TEST_OUTPUT_DIR", QStringLiteral(".")) + QStringLiteral("/connection");
        QDir().mkpath(dir);
        return dir;
    }

    // The host in zh and en as <name>_<lang>.png.
    void render(const QString& name) {
        for (const bool zh : {true, false}) {
            if (zh) chinese();
            else english();
            // Lets the widgets take up the new language before the picture is grabbed.
            settle();
            host.grab().save(outDir() + QLatin1Char('/') + name + (zh ? "_zh" : "_en") + QStringLiteral(".png"));
        }
        // Tests go on to compare English text after a render.
        english();
        settle();
    }

    // Counts lines, not occurrences, over the whole test so far; to check one step, compare the
    // counts before and after it.
    int logCount(const QString& needle) const {
        int n = 0;
        for (const QString& l : logLines)
            if (l.contains(needle)) ++n;
        return n;
    }

    std::shared_ptr<SessionVpn> session;
    AccessControlModel access;
    ManagerConfig managerConfig;
    QWidget host;
    kit::OverlayLayer* layer = nullptr;
    CommonConnectionWidget* panel = nullptr;
    QStringList logLines;
};

}  // namespace paneltest
