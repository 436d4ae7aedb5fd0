/*
 * Turns the events of the plug-in's native control stream into calls on the session, controller,
 * configuration, selection and traffic ports. Adding the listener first drains and clears what the
 * plug-in still holds, then subscribes; each event runs handleEvent as its own coroutine, where
 * filter may drop it by user intent, token or recent logout before it is dispatched by method
 * name. Handlers can overlap while they await, so those that go on using members check a QPointer
 * first. Configurations are applied before the session is marked ready. A disconnect message that
 * cannot be shown yet waits in a single slot, flushed by a timer and by app resume.
 */
#include "doro/channel/grpc_stream_channel_desktop.h"

#include "doro/channel/grpc_stream_payload.h"
#include "doro/channel/tunnel_plugin_channel.h"

#include "shared/net/net_services.h"
#include "shared/net/stream/control_stream_bytes.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/exception_text.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QSet>

#include <exception>

namespace {

namespace payload = grpc_stream_payload;

const QString kGrpcStreamChannelDesktopTag = QStringLiteral("desktop.grpc.stream");
const QString kUnhealthyTag = QStringLiteral("desktop.grpc.unhealthy");
const QString kMfaCode = QStringLiteral("shared.auth.mfa.needed");

// These commands end or redirect a connection. filter uses the set to drop leftovers of the old
// session right after a logout.
bool isTerminal(const QString& m) {
    static const QSet<QString> terminal{QStringLiteral("logout"), QStringLiteral("disconnect"),
                                        QStringLiteral("reconnect"), QStringLiteral("stopReconnect")};
    return terminal.contains(m);
}

}  // namespace

GrpcStreamChannelDesktop::GrpcStreamChannelDesktop(GrpcStreamChannelPorts ports, QObject* parent)
    : QObject(parent), ports_(ports), retryTimer_(new kit::Timer(this)) {
    // The timeout only tries to flush; flushPendingDialog itself stops the timer once nothing is
    // waiting or the dialog is on its way.
    connect(retryTimer_, &kit::Timer::timeout, this, [this] { flushPendingDialog(); });
}

GrpcStreamChannelDesktop::~GrpcStreamChannelDesktop() = default;

BaseVpnStageMonitor* GrpcStreamChannelDesktop::stageMonitor() const {
    // A monitor given in the ports wins. Otherwise the registry is asked on every call, so one
    // registered later is still found. The result can be null, and callers must check it.
    if (ports_.stageMonitor) return ports_.stageMonitor;
    return ports_.registry ? ports_.registry->tryFind<BaseVpnStageMonitor>() : nullptr;
}

bool GrpcStreamChannelDesktop::hasToken() const {
    // A missing net service or token store counts as logged out, the same as an empty access
    // token.
    return ports_.net && ports_.net->tokens && !ports_.net->tokens->accessToken().isEmpty();
}

bool GrpcStreamChannelDesktop::logoutInProgress() const { return ports_.net && ports_.net->logoutLockHeld(); }

// A local logout less than 3 s ago, and the new session not ready yet.
bool GrpcStreamChannelDesktop::recentLogoutBeforeSession() const {
    if (!ports_.net || !ports_.net->hasRecentLogout()) return false;
    // Either sign of a new session ends this state: the ready flag, or a connection start time
    // above 0.
    return !ports_.session->sessionReady() && ports_.session->connectedAtMs() <= 0;
}

// ----- subscription -----

QCoro::Task<> GrpcStreamChannelDesktop::drainAndClear() {
    if (!plugin_) co_return;
    QPointer<GrpcStreamChannelDesktop> self(this);
    try {
        // Failures of both steps are caught here, so a plug-in that cannot drain or clear does not
        // keep addGrpcStreamListener from subscribing.
        co_await plugin_->drainPendingGrpcEvents();
        if (!self) co_return;
        if (co_await plugin_->clearPendingGrpcEvents())
            kit::logInfo(kGrpcStreamChannelDesktopTag, QStringLiteral("pending native events cleared"));
    } catch (...) {
        kit::logWarning(kGrpcStreamChannelDesktopTag,
                        QStringLiteral("drain/clear of native events failed: ") + kit::currentExceptionText());
    }
}

QCoro::Task<> GrpcStreamChannelDesktop::addGrpcStreamListener(TunnelPluginInterface* plugin) {
    QPointer<GrpcStreamChannelDesktop> self(this);
    // The old subscription goes first, so no event is handled while the plug-in is drained. The
    // accepted key and the dialog state belong to the previous listener and would otherwise affect
    // the new one.
    subscription_ = kit::Subscription();
    lastAcceptedConfigPublicKey_.reset();
    resetDialogGuard();
    pendingCode_ = kNoDialog;
    plugin_ = plugin;
    if (!plugin_) {
        kit::logError(kGrpcStreamChannelDesktopTag,
                      QStringLiteral("native control-stream events unavailable: no plug-in channel"));
        co_return;
    }
    // Must be done before subscribing, otherwise events held from an earlier connection could
    // reach the new handler.
    co_await drainAndClear();
    if (!self) co_return;
    subscription_ = plugin_->grpcStream([this](const QVariantMap& event) {
        const QString method = event.value(QStringLiteral("method")).toString();
        if (method != QStringLiteral("updateTrafficStats"))
            kit::logDebug(kGrpcStreamChannelDesktopTag, QStringLiteral("event ") + method);
        // Events are started, not queued behind one another: while one handler awaits, the next
        // event can already run. Handlers must not assume that an earlier one has finished.
        kit::spawn(handleEvent(event), QStringLiteral("grpc_stream event ") + method);
    });
}

QCoro::Task<> GrpcStreamChannelDesktop::removeGrpcStreamListener() {
    // Unsubscribing comes before the awaited drain, so nothing new is handled meanwhile. plugin_
    // stays set, as drainAndClear needs it. Event handlers call this too; they keep running
    // because their coroutine does not depend on the subscription.
    subscription_ = kit::Subscription();
    lastAcceptedConfigPublicKey_.reset();
    cancelPendingDialog();
    resetDialogGuard();
    co_await drainAndClear();
}

// ----- filters -----

std::optional<QString> GrpcStreamChannelDesktop::filter(const QString& method) const {
    // Returns the reason for dropping the event, or nothing to let it pass. The checks run from
    // user intent over login to recent logout, and the first that objects decides.
    StreamEventSession* s = ports_.session;
    if (s->intent() == UserIntent::userDisconnect) {
        static const QSet<QString> configEvents{QStringLiteral("updateConfig"), QStringLiteral("setUp"),
                                                QStringLiteral("getConfig")};
        // The intent can read userDisconnect without a disconnect having been requested. If the
        // lifecycle is then connecting, setUp still passes, while reconnect is dropped.
        const bool stillUp = !s->userDisconnectRequested() && (s->lifecycle() == VpnTunnelState::connected ||
                                                               s->lifecycle() == VpnTunnelState::connecting);
        static const QSet<QString> passing{QStringLiteral("connectionLatency"), QStringLiteral("updateTrafficStats"),
                                           QStringLiteral("mfaRequired")};
        // The passing events get through this check even when the tunnel is down, so
        // handleTrafficStats asks the session again before it applies totals.
        if (!(stillUp && configEvents.contains(method)) && !passing.contains(method))
            return QStringLiteral("after user disconnect");
    }
    // Without a token nothing passes, not even the events let through above. handleSendToken
    // relies on this when it uses the token store unchecked.
    if (!hasToken()) return QStringLiteral("logged out");
    const bool recent = recentLogoutBeforeSession();
    // A disconnect is let through once the user has asked to connect again, since it may concern
    // the new attempt. The other terminal events are dropped until the new session shows itself.
    if (isTerminal(method) && recent &&
        !(method == QStringLiteral("disconnect") && s->intent() == UserIntent::userConnect))
        return QStringLiteral("terminal event right after logout");
    if (recent) {
        if (method == QStringLiteral("setUp") || method == QStringLiteral("getConfig")) {
            const QString key = ports_.configs->clientPubKey();
            // A configuration passes only after handleUpdateConfig has accepted the client's
            // current public key. With no key accepted yet the comparison is unequal, so the event
            // is dropped. updateConfig is not held here because it does its own key check.
            if (key.isEmpty() || lastAcceptedConfigPublicKey_ != key)
                return QStringLiteral("session event after logout");
        }
        static const QSet<QString> session{QStringLiteral("sendToken"), QStringLiteral("updateTrafficStats"),
                                           QStringLiteral("connectionUnhealthy"), QStringLiteral("connectionHealthy")};
        if (session.contains(method)) return QStringLiteral("session event after logout");
    }
    return std::nullopt;
}

// ----- the handler -----

QCoro::Task<> GrpcStreamChannelDesktop::handleEvent(QVariantMap event) {
    // The event is taken by value and its data kept in this coroutine's frame, so the handlers can
    // hold a reference to it across their awaits.
    const QString method = event.value(QStringLiteral("method")).toString();
    if (method.isEmpty()) {
        kit::logWarning(kGrpcStreamChannelDesktopTag, QStringLiteral("event missing method: keys=") +
                                                          QStringList(event.keys()).join(QLatin1Char(',')));
        co_return;
    }
    if (const auto why = filter(method)) {
        kit::logInfo(kGrpcStreamChannelDesktopTag, QStringLiteral("ignore %1 %2").arg(method, *why));
        co_return;
    }
    const QVariant data = event.value(QStringLiteral("data"));
    // Both return true when the method is theirs, even if they then chose to ignore it, so the
    // chain below sees only the remaining methods.
    if (handleHealthEvent(method, data) || handleReconnectEvent(method)) co_return;
    if (method == QStringLiteral("setUp")) {
        // The flags are updateSelection and resetObservation: setUp also moves the shown network
        // and node, getConfig leaves them.
        co_await applyConfigBytes(data, QStringLiteral("setUp"), true, true);
    } else if (method == QStringLiteral("getConfig")) {
        try {
            co_await applyConfigBytes(data, QStringLiteral("getConfig"), false, true);
        } catch (...) {
            kit::logWarning(kGrpcStreamChannelDesktopTag,
                            QStringLiteral("getConfig failed: ") + kit::currentExceptionText());
        }
    } else if (method == QStringLiteral("updateConfig")) {
        co_await handleUpdateConfig(data);
    } else if (method == QStringLiteral("updateTrafficStats")) {
        handleTrafficStats(data);
    } else if (method == QStringLiteral("sendToken")) {
        handleSendToken(data);
    } else if (method == QStringLiteral("logout")) {
        co_await handleLogout();
    } else if (method == QStringLiteral("mfaRequired")) {
        co_await handleMfaRequired();
    } else if (method == QStringLiteral("disconnect")) {
        co_await handleDisconnect(data);
    } else {
        kit::logInfo(kGrpcStreamChannelDesktopTag, QStringLiteral("unknown event ") + method);
    }
}

bool GrpcStreamChannelDesktop::handleHealthEvent(const QString& method, const QVariant& data) {
    StreamEventController* c = ports_.controller;
    BaseVpnStageMonitor* monitor = stageMonitor();
    if (method == QStringLiteral("connectionUnhealthy")) {
        const QVariantMap m = payload::asMap(data).value_or(QVariantMap());
        // A latency measured before the trouble must not stay on display.
        c->clearUdpProbeLatency();
        kit::logWarning(kUnhealthyTag, QStringLiteral("connectionUnhealthy reason=%1 isDmg=%2 display=%3")
                                           .arg(payload::asText(m.value(QStringLiteral("reason"))).value_or(QString()))
                                           .arg(m.value(QStringLiteral("isDmg")).toBool())
                                           .arg(toText(c->displayState())));
        if (monitor) monitor->showConnectionUnhealthy();
    } else if (method == QStringLiteral("connectionHealthy")) {
        kit::logInfo(kUnhealthyTag, QStringLiteral("connectionHealthy"));
        if (monitor) monitor->clearConnectionUnhealthy();
    } else if (method == QStringLiteral("connectionLatency")) {
        const QVariantMap m = payload::asMap(data).value_or(QVariantMap());
        // A latency that is missing or not a number counts as 0 and is applied. A negative one,
        // such as -1, neither changes the figure nor clears the unhealthy state.
        const qint64 latency = payload::asInteger(m.value(QStringLiteral("latencyMs"))).value_or(0);
        if (latency >= 0) {
            c->updateUdpProbeLatency(latency);
            if (monitor) monitor->clearConnectionUnhealthy();
        }
    } else {
        return false;
    }
    return true;
}

void GrpcStreamChannelDesktop::handleSendToken(const QVariant& data) {
    const auto m = payload::asMap(data);
    if (!m) return;
    const QString access = payload::asText(m->value(QStringLiteral("accessToken"))).value_or(QString());
    const QString refresh = payload::asText(m->value(QStringLiteral("refreshToken"))).value_or(QString());
    // The pair is replaced only as a whole; if one token is missing or empty, the stored ones
    // stay.
    if (!access.isEmpty() && !refresh.isEmpty()) ports_.net->tokens->updateTokens(access, refresh);
}

bool GrpcStreamChannelDesktop::handleReconnectEvent(const QString& method) {
    StreamEventController* c = ports_.controller;
    BaseVpnStageMonitor* monitor = stageMonitor();
    if (method == QStringLiteral("reconnect")) {
        StreamEventSession* s = ports_.session;
        // A stream reconnect must not revive a tunnel the user has stopped or that is already
        // down. Otherwise the session flags are set first, then the monitor is told, then the
        // display changes.
        if (!s->userDisconnectRequested() && s->lifecycle() != VpnTunnelState::disconnected) {
            s->setGrpcStreamReconnect(true);
            s->beginAutomaticReconnect(QStringLiteral("reconnect"));
            if (monitor) monitor->onNativeReconnect();
            c->setDisplayState(VpnDisplayState::reconnecting);
        } else {
            kit::logInfo(kGrpcStreamChannelDesktopTag,
                         QStringLiteral("ignore reconnect after local disconnect lifecycle=") + toText(s->lifecycle()));
        }
    } else if (method == QStringLiteral("stopReconnect")) {
        // Read before the reconnect is finished, because the calls below may change the display.
        // Recovery is reported only if reconnecting was showing at this point.
        const VpnDisplayState before = c->displayState();
        ports_.session->setGrpcStreamReconnect(false);
        ports_.session->finishAutomaticReconnect(QStringLiteral("stopReconnect"));
        if (before == VpnDisplayState::reconnecting) ports_.session->onGrpcStreamRecovered();
        if (monitor) monitor->onSessionConfigApplied(QStringLiteral("stopReconnect"));
    } else {
        return false;
    }
    return true;
}

QCoro::Task<> GrpcStreamChannelDesktop::applyConfigBytes(const QVariant& data, const QString& reason,
                                                         bool updateSelection, bool resetObservation) {
    QPointer<GrpcStreamChannelDesktop> self(this);
    StreamEventSession* s = ports_.session;
    const bool accepts = s->canAcceptRemoteConfigEvents();
    kit::logInfo(kGrpcStreamChannelDesktopTag, QStringLiteral("%1 accept=%2 intent=%3 lifecycle=%4 sessionReady=%5")
                                                   .arg(reason)
                                                   .arg(accepts)
                                                   .arg(toText(s->intent()), toText(s->lifecycle()))
                                                   .arg(s->sessionReady()));
    // The session decides whether a remote configuration is welcome now. A refusal ends here,
    // before the payload is decoded.
    if (!accepts) co_return;
    const auto bytes = payload::asBytes(data);
    if (!bytes) {
        const QString prefix =
            reason == QStringLiteral("getConfig") ? QStringLiteral("GET_CONFIG") : QStringLiteral("ACTION_SETUP");
        kit::logWarning(kGrpcStreamChannelDesktopTag,
                        prefix + QStringLiteral(": unsupported payload type=") + payload::typeName(data));
        co_return;
    }
    const std::optional<ControlStreamMessage> message = net::parseControlStreamMessage(*bytes);
    if (!message) {
        kit::logWarning(kGrpcStreamChannelDesktopTag,
                        reason + QStringLiteral(": payload is not a control-stream message"));
        co_return;
    }
    // The order matters: the session is marked ready only after the configuration was applied. If
    // apply throws, the exception leaves this method and neither the monitor nor the ready flag is
    // touched.
    co_await ports_.configs->apply(*message);
    if (!self) co_return;
    if (resetObservation && ports_.portHealth) ports_.portHealth->resetPortHealthObservation(reason);
    if (BaseVpnStageMonitor* monitor = stageMonitor()) monitor->onSessionConfigApplied(reason);
    s->markSessionReady(reason);
    if (!updateSelection) co_return;
    QString networkId = message->config().networkId;
    // A configuration without a network is taken to belong to the one shown. With no network from
    // either source, or no node id, the selection is left as it is.
    if (networkId.isEmpty()) networkId = ports_.controller->shownNetworkId();
    const QString nodeId = message->config().serviceNodeId;
    if (!networkId.isEmpty() && !nodeId.isEmpty())
        ports_.controller->syncConnectedDisplaySelection(ports_.controller->autoSelect(), networkId, nodeId, false);
}

QCoro::Task<> GrpcStreamChannelDesktop::handleUpdateConfig(const QVariant& data) {
    QPointer<GrpcStreamChannelDesktop> self(this);
    const auto map = payload::asMap(data);
    if (!map) co_return;
    const QString key = ports_.configs->clientPubKey();
    const auto publicKey = payload::asText(map->value(QStringLiteral("publicKey")));
    // With client key A, an event carrying A is current and one carrying B is stale. If either key
    // is missing or empty it is neither: such an event is dropped right after a logout and
    // accepted otherwise.
    const bool current = publicKey && !publicKey->isEmpty() && !key.isEmpty() && *publicKey == key;
    const bool stale = publicKey && !publicKey->isEmpty() && !key.isEmpty() && *publicKey != key;
    if (recentLogoutBeforeSession() && !current) {
        kit::logInfo(kGrpcStreamChannelDesktopTag,
                     QStringLiteral("ignore stale updateConfig after recent local logout"));
        co_return;
    }
    if (stale) {
        kit::logInfo(kGrpcStreamChannelDesktopTag, QStringLiteral("ignore stale updateConfig for previous connection"));
        co_return;
    }
    // Opens the way in filter for setUp and getConfig with this key while a logout is still
    // recent.
    if (current) lastAcceptedConfigPublicKey_ = *publicKey;
    const auto networkId = payload::asText(map->value(QStringLiteral("networkId")));
    const auto serviceNodeId = payload::asText(map->value(QStringLiteral("serviceNodeId")));
    // A missing autoSelect reads as false below, so its presence is kept apart: the controller
    // gets no value instead of a false one. The comparison ignores case, so "True" counts as true.
    const bool hasAuto = map->contains(QStringLiteral("autoSelect"));
    const bool autoSelect = map->value(QStringLiteral("autoSelect")).toString().toLower() == QStringLiteral("true");
    kit::logInfo(
        kGrpcStreamChannelDesktopTag,
        QStringLiteral("updateConfig network=%1 node=%2 grpcHost=%3 grpcPort=%4 useTls=%5 autoSelect=%6")
            .arg(networkId.value_or(QString()), serviceNodeId.value_or(QString()),
                 map->value(QStringLiteral("grpcHost")).toString(), map->value(QStringLiteral("grpcPort")).toString(),
                 map->value(QStringLiteral("useTls")).toString())
            .arg(autoSelect));
    if (networkId) ports_.selection->setNetwork(*networkId);
    // Automatic selection wins over a node id sent with it. A node id without it pins that node
    // and switches automatic selection off. With neither, the server selection is not touched.
    if (autoSelect) {
        ports_.selection->setServerAutoSelect(true);
    } else if (serviceNodeId) {
        ports_.selection->setServerId(*serviceNodeId);
        ports_.selection->setServerAutoSelect(false);
    }
    if (networkId) {
        ports_.controller->syncConnectedDisplaySelection(hasAuto ? std::optional<bool>(autoSelect) : std::nullopt,
                                                         *networkId, serviceNodeId.value_or(QString()), true);
        ports_.controller->restoreConnectedDisplayFromLocalStorage();
    }
    // A session that is already ready takes only the selection from this event. Otherwise an
    // embedded configuration can complete the setup, with the same order of apply, monitor and
    // ready mark as in applyConfigBytes.
    if (ports_.session->sessionReady()) co_return;
    const QString b64 = payload::asText(map->value(QStringLiteral("data_b64"))).value_or(QString());
    if (b64.isEmpty()) co_return;
    const auto bytes = payload::decodeBase64(b64);
    if (!bytes || bytes->isEmpty()) co_return;
    const std::optional<ControlStreamMessage> message = net::parseControlStreamMessage(*bytes);
    if (!message) {
        kit::logWarning(kGrpcStreamChannelDesktopTag,
                        QStringLiteral("UPDATE_CONFIG data_b64 parse failed: not a control-stream message"));
        co_return;
    }
    co_await ports_.configs->apply(*message);
    if (!self) co_return;
    if (BaseVpnStageMonitor* monitor = stageMonitor())
        monitor->onSessionConfigApplied(QStringLiteral("updateConfig_data_b64"));
    ports_.session->markSessionReady(QStringLiteral("updateConfig_data_b64"));
    kit::logInfo(kGrpcStreamChannelDesktopTag,
                 QStringLiteral("UPDATE_CONFIG carried data_b64, markSessionReady succeeded"));
}

void GrpcStreamChannelDesktop::handleTrafficStats(const QVariant& data) {
    const auto map = payload::asMap(data);
    if (!map) return;
    // The value 1 marks a figure for the whole account, which is applied without asking the
    // session. Anything else, a missing field included, is treated as totals of this tunnel
    // session.
    if (payload::asInteger(map->value(QStringLiteral("fromServer"))) == 1) {
        ports_.traffic->updateAccountTrafficUsed(
            payload::asInteger(map->value(QStringLiteral("trafficUsed"))).value_or(0));
        return;
    }
    if (!ports_.session->canApplyNativeSessionStats()) {
        kit::logInfo(QStringLiteral("desktop.traffic"),
                     QStringLiteral("ignore stale native session stats after local disconnect"));
        return;
    }
    auto number = [&](const char* key) { return payload::asNumber(map->value(QLatin1String(key))).value_or(0); };
    // Keeps a missing increment apart from one of 0; the totals have no such distinction and
    // default to 0.
    auto optional = [&](const char* key) -> std::optional<double> {
        if (!map->contains(QLatin1String(key))) return std::nullopt;
        return number(key);
    };
    ports_.traffic->applyTotals(number("recvTotal"), number("sentTotal"), optional("recvIncr"), optional("sentIncr"));
    const qint64 startedAt = payload::asInteger(map->value(QStringLiteral("connectedAtMs"))).value_or(0);
    const qint64 known = ports_.session->connectedAtMs();
    // The start time is only set when unknown or moved earlier. With 5000 known, 4000 replaces it
    // and 7000 does not; with 0 known, either is taken.
    if (startedAt > 0 && (known < 1 || known > startedAt)) ports_.session->setConnectedAtMs(startedAt);
}

// ----- commands -----

QCoro::Task<> GrpcStreamChannelDesktop::safeUserDisconnect() {
    // Swallowing the failure lets callers go on with their next steps, such as the logout or the
    // sign-in prompt, even if the disconnect went wrong.
    try {
        co_await ports_.controller->userDisconnect();
    } catch (...) {
        kit::logWarning(kGrpcStreamChannelDesktopTag,
                        QStringLiteral("userDisconnect failed: ") + kit::currentExceptionText());
    }
}

QCoro::Task<> GrpcStreamChannelDesktop::performStreamLogout() {
    // Without a logout handler this completes at once and does nothing.
    if (ports_.net && ports_.net->logout)
        co_await ports_.net->logout->logout(QStringLiteral("streamLogout"), QStringLiteral("tokenExpired"));
}

QCoro::Task<> GrpcStreamChannelDesktop::handleLogout() {
    QPointer<GrpcStreamChannelDesktop> self(this);
    // A logout event arriving while the logout lock is held would otherwise disconnect and log out
    // a second time.
    if (logoutInProgress()) {
        kit::logInfo(kGrpcStreamChannelDesktopTag, QStringLiteral("ignore logout while a logout is in progress"));
        co_return;
    }
    resetDialogGuard();
    // Drops a waiting disconnect message so it does not appear after the logout. The retry timer
    // may still be running; its next flush finds the slot empty and stops it.
    pendingCode_ = kNoDialog;
    co_await safeUserDisconnect();
    if (!self) co_return;
    co_await performStreamLogout();
}

QCoro::Task<> GrpcStreamChannelDesktop::handleMfaRequired() {
    QPointer<GrpcStreamChannelDesktop> self(this);
    resetDialogGuard();
    pendingCode_ = kNoDialog;
    ports_.controller->startConnectCooldown();
    // The listener is removed before the disconnect, so events raised while the tunnel goes down
    // are no longer handled here. This coroutine goes on after the removal and presents the
    // sign-in step last.
    co_await removeGrpcStreamListener();
    if (!self) co_return;
    co_await safeUserDisconnect();
    if (!self) co_return;
    ports_.controller->refreshNetUserData(false);
    if (ports_.net && ports_.net->mfaGate) ports_.net->mfaGate->present(kMfaCode);
}

QCoro::Task<> GrpcStreamChannelDesktop::handleDisconnect(const QVariant& data) {
    QPointer<GrpcStreamChannelDesktop> self(this);
    const QVariantMap map = payload::asMap(data).value_or(QVariantMap());
    // A missing or non-numeric code becomes -1 and follows the general path below.
    const int code = static_cast<int>(payload::asInteger(map.value(QStringLiteral("messageCode"))).value_or(-1));
    StreamEventSession* s = ports_.session;
    kit::logInfo(kGrpcStreamChannelDesktopTag,
                 QStringLiteral("disconnect intent=%1 lifecycle=%2 display=%3 sessionReady=%4 code=%5")
                     .arg(toText(s->intent()), toText(s->lifecycle()), toText(ports_.controller->displayState()))
                     .arg(s->sessionReady())
                     .arg(code));
    // This code ends the login as well, so the disconnect is followed by the stream logout. No
    // cooldown is started and no dialog is shown.
    if (isDisconnectCode(code, DisconnectCode::logout)) {
        resetDialogGuard();
        pendingCode_ = kNoDialog;
        co_await safeUserDisconnect();
        if (!self) co_return;
        co_await performStreamLogout();
        co_return;
    }
    // Cooldown first, then the listener, then the disconnect: a new attempt is held off and no
    // further event is handled while the tunnel goes down. The user is told last, since the dialog
    // may stay open for long.
    ports_.controller->startConnectCooldown();
    co_await removeGrpcStreamListener();
    if (!self) co_return;
    co_await safeUserDisconnect();
    if (!self) co_return;
    ports_.controller->refreshNetUserData(false);
    // The code becomes part of the reason: 12 gives "remote_disconnect_12".
    ports_.controller->scheduleNetworkAvailabilityRecheck(QStringLiteral("remote_disconnect_%1").arg(code));
    co_await showDisconnectDialogIfNeeded(code);
}

// ----- the disconnect dialog -----

void GrpcStreamChannelDesktop::resetDialogGuard() {
    dialogShowing_ = false;
    showingCode_ = kNoDialog;
}

void GrpcStreamChannelDesktop::cancelPendingDialog() {
    // Stops the retry and empties the slot together, but leaves a dialog already on screen and its
    // guard alone.
    retryTimer_->stop();
    pendingCode_ = kNoDialog;
}

QCoro::Task<> GrpcStreamChannelDesktop::showDisconnectDialogIfNeeded(int messageCode) {
    QPointer<GrpcStreamChannelDesktop> self(this);
    // The awaits before this call, or the wait in the slot, leave time for a logout. A disconnect
    // message is then pointless, and what was pending goes with it.
    if (logoutInProgress() || !hasToken()) {
        cancelPendingDialog();
        resetDialogGuard();
        kit::logInfo(kGrpcStreamChannelDesktopTag,
                     logoutInProgress() ? QStringLiteral("ignore disconnect dialog while logout in progress")
                                        : QStringLiteral("ignore disconnect dialog after user logged out"));
        co_return;
    }
    if (dialogShowing_) {
        // The same code is not asked about twice while its dialog is open.
        if (messageCode == showingCode_) {
            kit::logInfo(
                kGrpcStreamChannelDesktopTag,
                QStringLiteral("ignore duplicate disconnect dialog same as showing messageCode=%1").arg(messageCode));
        } else {
            pendingCode_ = messageCode;
        }
        co_return;
    }
    // Without a dialog port, or before it is ready, the code goes into the slot instead of being
    // lost.
    if (!ports_.dialogs || !ports_.dialogs->ready()) {
        deferDialog(messageCode);
        co_return;
    }
    const QString message = ports_.controller->getMessage(messageCode);
    // Set before the await, so a second disconnect arriving while the dialog is open takes the
    // branch above instead of opening another.
    dialogShowing_ = true;
    showingCode_ = messageCode;
    try {
        co_await ports_.dialogs->show(message, kit::tr(QStringLiteral("know")));
    } catch (...) {
        kit::logWarning(kGrpcStreamChannelDesktopTag,
                        QStringLiteral("disconnect dialog failed: ") + kit::currentExceptionText());
    }
    // Reached after a failed dialog too; otherwise the guard would stay set and block later
    // dialogs.
    if (self) resetDialogGuard();
}

void GrpcStreamChannelDesktop::deferDialog(int code) {
    // The slot holds one code, so a later deferral replaces an earlier one.
    pendingCode_ = code;
    kit::logInfo(kGrpcStreamChannelDesktopTag,
                 QStringLiteral("defer disconnect dialog until app/context ready messageCode=%1 ready=%2")
                     .arg(code)
                     .arg(ports_.dialogs && ports_.dialogs->ready()));
    // The resume callback is registered once per object, however often a dialog is deferred. It
    // holds a guarded pointer because the dialogs port may keep it longer than this object lives.
    if (ports_.dialogs && !observingResume_) {
        observingResume_ = true;
        QPointer<GrpcStreamChannelDesktop> self(this);
        ports_.dialogs->observeResume([self] {
            if (self) self->flushPendingDialog();
        });
    }
    // A running timer is left alone, so repeated deferrals do not push the next try further away.
    if (!retryTimer_->isActive()) retryTimer_->start(kDialogRetryMs);
}

void GrpcStreamChannelDesktop::flushPendingDialog() {
    if (pendingCode_ == kNoDialog) {
        retryTimer_->stop();
        return;
    }
    // Returning here keeps both the code and the timer, so a later timeout or resume can try
    // again.
    if (!ports_.dialogs || !ports_.dialogs->ready() || !ports_.controller || dialogShowing_) return;
    // The slot is emptied before the dialog starts, so the timer and the resume callback cannot
    // both show the same code. The started call repeats the login and readiness checks, and defers
    // again if the port is no longer ready.
    const int code = std::exchange(pendingCode_, kNoDialog);
    retryTimer_->stop();
    kit::spawn(showDisconnectDialogIfNeeded(code), QStringLiteral("disconnect dialog"));
}
