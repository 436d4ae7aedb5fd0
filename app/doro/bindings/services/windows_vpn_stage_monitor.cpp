// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_vpn_stage_monitor.h"

#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/channel/tunnel_plugin_channel.h"
#include "shared/base/app_event_bus.h"
#include "shared/modules/connection/traffic_stats_manager.h"

#include "kit/async.h"
#include "kit/log.h"

#include <QPointer>

namespace {
const QString kStageUnhealthyTag = QStringLiteral("vpn.unhealthy");
const QString kStagePortTag = QStringLiteral("vpn.port");
const QString kMonitorTag = QStringLiteral("VPNStageMonitor");
const QString kServiceLogTag = QStringLiteral("tunnel.service");
}  // namespace

WindowsVpnStageMonitor::WindowsVpnStageMonitor(WindowsVpnService& service, TunnelSelection& selection,
                                               TunnelStream& stream, TunnelChannels& channels,
                                               TrafficStatsManager& traffic, QObject* parent)
    : QObject(parent),
      service_(service),
      selection_(selection),
      stream_(stream),
      channels_(channels),
      traffic_(traffic) {
    // Both handlers capture a bare this, so the subscriptions kept in health_ must not outlive the
    // monitor.
    health_ += doro::AppEventBus::instance().on<doro::ConnectionUnhealthyEvent>(
        [this](const doro::ConnectionUnhealthyEvent&) { showConnectionUnhealthy(); });
    health_ += doro::AppEventBus::instance().on<doro::ConnectionHealthyEvent>(
        [this](const doro::ConnectionHealthyEvent&) { clearConnectionUnhealthy(); });
}

WindowsVpnStageMonitor::~WindowsVpnStageMonitor() = default;

// None of these codes has a case in mapLifeCycleFromStatusCode, which would turn each of them into
// idle.
QStringList WindowsVpnStageMonitor::ignoredStageCodes() const {
    return {QStringLiteral("reasserting"), QStringLiteral("authenticating"), QStringLiteral("prepare"),
            QStringLiteral("denied"),      QStringLiteral("exiting"),        QStringLiteral("invalid")};
}

QCoro::Task<> WindowsVpnStageMonitor::startMonitoring() {
    // The monitor can be destroyed while initialize() is awaited, so members are touched again
    // only after the check of self.
    QPointer<WindowsVpnStageMonitor> self(this);
    // The facade is made on the first call and reused on a restart; only the stage subscription is
    // replaced then.
    if (!connection_) connection_ = std::make_unique<ConnectionFacade>(channels_.makeChannel());
    try {
        auto init = connection_->initialize();
        co_await std::move(init);
    } catch (const std::exception& e) {
        // A failed initialize is logged and not passed on: the stage subscription below is still
        // made.
        kit::logWarning(kMonitorTag, QStringLiteral("plug-in initialize failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // Dropping the old subscription first keeps a restart from having two handlers at once. A
    // single assignment would create the new one while the old one was still held.
    stageSubscription_ = kit::Subscription();
    stageSubscription_ = connection_->vpnStageStream([self](VpnStage stage) {
        if (self) self->handleStage(stage);
    });
}

// Handles the three waiting codes itself and leaves the others to the base class. This branch
// sends no lifecycle to the service; it either sets the display or begins a reconnect.
void WindowsVpnStageMonitor::handleStageChanged(const QString& code) {
    if (code == QLatin1String("wait_connection") || code == QLatin1String("reconnect") ||
        code == QLatin1String("no_connection")) {
        lastStageCode_ = code;
        // While the session recovers, the code is remembered but currentLifeCycle_ and the display
        // stay as they are, so a recovery shown as unhealthy does not flip to connecting. A user
        // disconnect overrides this.
        if (service_.session().recovering() && service_.intent() != UserIntent::userDisconnect) {
            kit::logInfo(kStageUnhealthyTag,
                         QStringLiteral("keep unhealthy during local tunnel recovery stage=") + code);
            return;
        }
        currentLifeCycle_ = VpnTunnelState::connecting;
        if (service_.intent() == UserIntent::userDisconnect) return;
        // The same code has two meanings. "wait_connection" before a connection was established
        // shows connecting with the reason "native_stage_wait_connection"; after one was
        // established it begins a reconnect with the reason
        // "windows_native_stage_wait_connection".
        if (!service_.hasEstablishedConnection()) {
            service_.setDisplay(VpnDisplayState::connecting, QStringLiteral("native_stage_") + code);
            return;
        }
        service_.beginAutomaticReconnect(QStringLiteral("windows_native_stage_") + code);
        return;
    }
    BaseVpnStageMonitor::handleStageChanged(code);
}

VpnTunnelState WindowsVpnStageMonitor::mapLifeCycleFromStatusCode(const QString& code) const {
    if (code == QLatin1String("connected")) {
        kit::logInfo(kMonitorTag, QStringLiteral("[WindowsVPNMonitor] connected, cleanup state"));
        return VpnTunnelState::connected;
    }
    if (code == QLatin1String("disconnected")) {
        kit::logInfo(kMonitorTag, QStringLiteral("[WindowsVPNMonitor] disconnected, lifecycle updated"));
        return VpnTunnelState::disconnected;
    }
    if (code == QLatin1String("connecting")) return VpnTunnelState::connecting;
    if (code == QLatin1String("disconnecting")) return VpnTunnelState::disconnecting;
    // Codes not named above, an empty one included, end up as idle.
    return VpnTunnelState::idle;
}

void WindowsVpnStageMonitor::sendLifeCycle(VpnTunnelState lifecycle) { service_.onVpnStageChanged(lifecycle); }

void WindowsVpnStageMonitor::afterHandlingStageChange() {
    // The counter is stopped and the traffic reset only for a disconnect the user wanted, so an
    // unexpected loss leaves the session's figures alone. The service log is read after either
    // kind of disconnect.
    if (currentLifeCycle_ == VpnTunnelState::connected) kit::spawn(afterConnected(), QStringLiteral("stage connected"));
    else if (currentLifeCycle_ == VpnTunnelState::disconnected && service_.intent() == UserIntent::userDisconnect)
        kit::spawn(afterDisconnected(), QStringLiteral("stage disconnected"));
    if (currentLifeCycle_ == VpnTunnelState::disconnected)
        kit::spawn(logServiceLog(), QStringLiteral("tunnel service log"));
}

QCoro::Task<> WindowsVpnStageMonitor::logServiceLog() {
    QPointer<WindowsVpnStageMonitor> self(this);
    QVariantMap state;
    try {
        auto read = channels_.shared()->getState();
        state = co_await std::move(read);
    } catch (...) {
        // Without a state there is nothing to log, so a failed read ends the coroutine quietly.
        co_return;
    }
    if (!self) co_return;
    const QString log = state.value(QStringLiteral("serviceLog")).toString();
    // A log equal to the last one written is skipped, so two disconnected stages that report the
    // same text give one entry. Nothing is awaited between this check and the assignment, so two
    // overlapping calls cannot both write it.
    if (log.isEmpty() || log == lastServiceLog_) co_return;
    lastServiceLog_ = log;
    kit::logWarning(kServiceLogTag, QStringLiteral("the tunnel service ended with: ") +
                                        state.value(QStringLiteral("lastError")).toString());
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) kit::logInfo(kServiceLogTag, line);
}

QCoro::Task<> WindowsVpnStageMonitor::afterConnected() {
    QPointer<WindowsVpnStageMonitor> self(this);
    try {
        // The plug-in's connected stage is not enough, because the service may still be holding
        // "connected" back. Port health observation starts afresh only when the service itself
        // reports a stable session and a connected lifecycle.
        if (service_.hasStablePortHealthSession() && service_.lifecycle() == VpnTunnelState::connected)
            stream_.resetPortHealthObservation(QStringLiteral("windowsTunnelConnected"));
        else
            kit::logInfo(kStagePortTag,
                         QStringLiteral("defer port health resume: Windows connection state is not stable"));
        auto counter = channels_.shared()->startTrafficCounter();
        co_await std::move(counter);
    } catch (...) {}
    // A traffic counter that fails to start is ignored, so the display selection is restored
    // either way.
    if (!self) co_return;
    selection_.restoreConnectedDisplayFromLocalStorage();
}

QCoro::Task<> WindowsVpnStageMonitor::afterDisconnected() {
    QPointer<WindowsVpnStageMonitor> self(this);
    try {
        auto counter = channels_.shared()->stopTrafficCounter();
        co_await std::move(counter);
    } catch (...) {}
    // The statistics are reset only after the counter stop has finished or failed, not while the
    // request is still running.
    if (!self) co_return;
    traffic_.resetForNewSession();
}

void WindowsVpnStageMonitor::resetUnhealthy() { service_.resetConnectionUnhealthyState(); }

void WindowsVpnStageMonitor::showConnectionUnhealthy() {
    if (service_.intent() == UserIntent::userDisconnect) return;
    // The shown state and the reconnect flag are read before the service is marked unhealthy, so
    // the choice below rests on what held when the event came.
    const VpnDisplayState shown = service_.displayState();
    const bool wasReconnecting = service_.session().streamReconnect || shown == VpnDisplayState::reconnecting;
    service_.markConnectionUnhealthy();
    // Only a settled connection is refreshed into the unhealthy display. If reconnecting is shown,
    // this test fails and reconnecting is set again below; if connecting is shown and no stream
    // reconnect runs, the display is left untouched.
    if (!service_.session().retrying && shown != VpnDisplayState::reconnecting &&
        shown != VpnDisplayState::connecting && shown != VpnDisplayState::disconnecting &&
        service_.lifecycle() == VpnTunnelState::connected) {
        service_.refreshVpnDisplayState();
        return;
    }
    if (wasReconnecting)
        service_.setDisplay(VpnDisplayState::reconnecting, QStringLiteral("unhealthy_while_reconnecting"));
}

void WindowsVpnStageMonitor::clearConnectionUnhealthy() {
    service_.clearConnectionUnhealthyState();
    // The service may still count itself unhealthy after the clear call, and then the display must
    // not turn healthy.
    if (service_.unhealthy()) return;
    if (service_.session().retrying) {
        service_.setDisplay(VpnDisplayState::reconnecting, QStringLiteral("healthy_while_retrying"));
        return;
    }
    // Only a display that says unhealthy is replaced, so a healthy event arriving during
    // disconnecting does not overwrite it. From here the lifecycle decides: unhealthy with
    // lifecycle connected becomes connected.
    if (service_.displayState() != VpnDisplayState::unhealthy) return;
    VpnDisplayState next = VpnDisplayState::idle;
    switch (service_.lifecycle()) {
        case VpnTunnelState::idle:
            next = VpnDisplayState::idle;
            break;
        case VpnTunnelState::connecting:
            next = VpnDisplayState::connecting;
            break;
        case VpnTunnelState::connected:
            next = VpnDisplayState::connected;
            break;
        case VpnTunnelState::disconnecting:
            next = VpnDisplayState::disconnecting;
            break;
        case VpnTunnelState::disconnected:
            next = VpnDisplayState::disconnected;
            break;
    }
    service_.setDisplay(next, QStringLiteral("healthy"));
}
