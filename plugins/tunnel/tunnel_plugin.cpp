/*
 * Connects the application's method and event channels to a tunnel backend and keeps the tunnel
 * state they report. Method calls start, stop or query the tunnel; backend signals change the
 * stage, which goes out on one event channel, while health and traffic go out on another. Starts
 * and stops exclude each other through two flags, each with a completer that the opposite
 * operation waits on. A tunnel that came up and then ended by itself is started again from the
 * last accepted request, with growing delays and a limit on attempts. Coroutines check that the
 * plug-in still exists after a wait before they use its members.
 */
#include "tunnel_plugin.h"

#include "kit/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QWidget>

#include <iterator>

namespace tunnel {

namespace {

QString logTag() { return QStringLiteral("[TunnelPlugin]"); }

// A missing or null value passes and leaves the list empty. One element that is not a string fails
// the whole list, and what was appended before it is discarded with the request.
bool isStringList(const QVariant& v, QStringList* out) {
    if (!v.isValid() || v.isNull()) return true;
    if (v.typeId() != QMetaType::QVariantList) return false;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString) return false;
        out->append(item.toString());
    }
    return true;
}

// A missing or null field gives an empty string. The flag is only ever lowered here, so one flag
// can collect the result of several calls.
QString text(const QVariantMap& m, const char* key, bool* ok) {
    const QVariant v = m.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() != QMetaType::QString) *ok = false;
    return v.toString();
}

// The start arguments as the backend takes them; none when a field has the wrong type.
std::optional<StartRequest> startRequest(const QVariant& arguments) {
    const QVariantMap args = arguments.toMap();
    // The type is checked separately because toMap() turns a value such as a string into an empty
    // map, whose missing fields would all pass.
    bool ok = arguments.typeId() == QMetaType::QVariantMap;
    StartRequest r;
    r.config = text(args, "wgQuickConfig", &ok);
    r.managerIp = text(args, "managerIp", &ok);
    r.serverIp = text(args, "serverIp", &ok);
    ok = isStringList(args.value(QStringLiteral("dnsServers")), &r.dnsServers) && ok;
    ok = isStringList(args.value(QStringLiteral("splitDomains")), &r.splitDomains) && ok;
    if (!ok) return std::nullopt;
    return r;
}

QVariantMap trafficStats(qint64 sent, qint64 recv, qint64 sentIncr, qint64 recvIncr, qint64 connectedAtMs) {
    return {{QStringLiteral("sentTotal"), sent},
            {QStringLiteral("recvTotal"), recv},
            {QStringLiteral("sentIncr"), sentIncr},
            {QStringLiteral("recvIncr"), recvIncr},
            {QStringLiteral("connectedAtMs"), connectedAtMs}};
}

}  // namespace

// The options are passed on as a copy, not moved: the same argument list also reads servicePath,
// and the order in which arguments are evaluated is not fixed. An empty path selects the service
// program beside the application's executable.
TunnelPlugin::TunnelPlugin(engine::BinaryMessenger* messenger, kit::Clock& clock, Options options, QObject* parent)
    : TunnelPlugin(messenger, clock, options,
                   createTunnelBackend(options.servicePath.isEmpty() ? QCoreApplication::applicationDirPath() +
                                                                           QLatin1String("/doro-tunnel-service")
                                                                     : options.servicePath),
                   parent) {}

TunnelPlugin::TunnelPlugin(engine::BinaryMessenger* messenger, kit::Clock& clock, Options options,
                           std::unique_ptr<TunnelBackend> backend, QObject* parent)
    : QObject(parent),
      messenger_(messenger),
      clock_(clock),
      options_(std::move(options)),
      control_(messenger, options_.channelPrefix + QLatin1String("/wgcontrol")),
      backend_(backend.release()) {
    // Ownership passes from the unique_ptr to the QObject tree, which deletes the backend with the
    // plug-in.
    backend_->setParent(this);
    // Nothing is under way yet, so both completers begin in the settled state.
    startSettled_.complete();
    stopSettled_.complete();
    connect(backend_, &TunnelBackend::stageChanged, this, &TunnelPlugin::onBackendStage);
    connect(backend_, &TunnelBackend::lost, this, &TunnelPlugin::onBackendLost);
    connect(backend_, &TunnelBackend::healthChanged, this, [this](bool healthy, const QString& reason) {
        if (healthy) pushStreamEvent(QStringLiteral("connectionHealthy"), QVariantMap{});
        else
            pushStreamEvent(QStringLiteral("connectionUnhealthy"),
                            QVariantMap{{QStringLiteral("reason"), reason}, {QStringLiteral("isDmg"), false}});
    });

    recovery_ = new kit::Timer(this);
    recovery_->setSingleShot(true);
    connect(recovery_, &kit::Timer::timeout, this,
            [this] { kit::spawn(recover(), QStringLiteral("tunnel recovery")); });

    // The timer is only prepared here; it runs between the startTrafficCounter and
    // stopTrafficCounter calls.
    counter_ = new kit::Timer(this);
    counter_->setInterval(options_.trafficIntervalMs);
    connect(counter_, &kit::Timer::timeout, this, [this] { sampleTraffic(); });

    control_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onCall(call, result); });

    // The channel objects below are temporaries and their handlers outlive them, so the handlers
    // hold a QPointer and do nothing once the plug-in is gone.
    QPointer<TunnelPlugin> self(this);
    engine::EventChannel(messenger, options_.channelPrefix + QLatin1String("/wgstage"))
        .setStreamHandler(
            {[self](const QVariant&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::StreamError> {
                 if (self) self->stageSink_ = std::move(sink);
                 return std::nullopt;
             },
             [self](const QVariant&) -> std::optional<engine::StreamError> {
                 // Without a sink, stage changes still update the state but are not sent or kept
                 // for a later listener.
                 if (self) self->stageSink_.reset();
                 return std::nullopt;
             }});
    engine::EventChannel(messenger, options_.channelPrefix + QLatin1String("/grpc_stream"))
        .setStreamHandler(
            {[self](const QVariant&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::StreamError> {
                 if (self) self->streamSink_ = std::move(sink);
                 return std::nullopt;
             },
             [self](const QVariant&) -> std::optional<engine::StreamError> {
                 if (self) self->streamSink_.reset();
                 return std::nullopt;
             }});
}

TunnelPlugin::~TunnelPlugin() {
    // The tunnel outlives the plug-in on purpose: the service is left to the app's cleanup.
    control_.setMethodCallHandler({});
    engine::EventChannel(messenger_, options_.channelPrefix + QLatin1String("/wgstage")).setStreamHandler({});
    engine::EventChannel(messenger_, options_.channelPrefix + QLatin1String("/grpc_stream")).setStreamHandler({});
}

void TunnelPlugin::registerWith(engine::PluginRegistrar* registrar) {
    // The registrar's owner, or else its window, decides how long the plug-in lives. With neither,
    // the application object becomes the parent.
    QObject* owner = registrar->owner() ? registrar->owner() : registrar->window();
    auto* plugin = new TunnelPlugin(registrar->messenger(), kit::Clock::instance(), Options{}, owner);
    if (!owner) plugin->setParent(QCoreApplication::instance());
}

void registerTunnelPlugin(engine::PluginRegistrar* registrar) { TunnelPlugin::registerWith(registrar); }

// Calls that have to wait run as coroutines: they start at once, go on after this function
// returns, and answer through their own copy of the result. The "stage" call answers from the
// stored stage without looking for a running service, unlike "getState".
void TunnelPlugin::onCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    const QString& m = call.method;
    if (m == QLatin1String("initialize")) {
        initialize(call.arguments, result);
    } else if (m == QLatin1String("start")) {
        start(call.arguments, result);
    } else if (m == QLatin1String("stop")) {
        stop(result);
    } else if (m == QLatin1String("stage")) {
        result.success(stageCode(stage_));
    } else if (m == QLatin1String("getState")) {
        getState(result);
    } else if (m == QLatin1String("startTrafficCounter")) {
        // A repeated call leaves a running timer's current interval undisturbed.
        if (!counter_->isActive()) counter_->start();
        result.success();
    } else if (m == QLatin1String("stopTrafficCounter")) {
        counter_->stop();
        result.success();
    } else {
        result.notImplemented();
    }
}

QCoro::Task<> TunnelPlugin::initialize(QVariant arguments, engine::MethodResult result) {
    const QString name = arguments.toMap().value(QStringLiteral("win32ServiceName")).toString();
    // A missing or empty name keeps the one the backend already has.
    if (!name.isEmpty()) {
        if (!backend_->isValidServiceName(name)) {
            result.error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("invalid service name"));
            co_return;
        }
        // The backend finds its service by name, so the name must not change while it holds a
        // tunnel. Repeating the current name is accepted.
        if (backend_->holdsTunnel() && name != backend_->serviceName()) {
            result.error(QStringLiteral("BUSY"), QStringLiteral("a tunnel is running under another name"));
            co_return;
        }
        backend_->setServiceName(name);
    }
    QPointer<TunnelPlugin> self(this);
    // Done before answering, so a tunnel left by an earlier client is taken over by the time the
    // caller gets its result.
    co_await adoptRunningService();
    if (!self) co_return;
    result.success();
}

QCoro::Task<> TunnelPlugin::getState(engine::MethodResult result) {
    QPointer<TunnelPlugin> self(this);
    co_await adoptRunningService();
    if (!self) co_return;
    result.success(state());
}

QCoro::Task<> TunnelPlugin::adoptRunningService() {
    // During a start or stop, or with a tunnel already held, there is nothing to take over, and
    // asking the backend would interfere with the operation under way.
    if (starting_ || stopping_ || backend_->holdsTunnel()) co_return;
    QPointer<TunnelPlugin> self(this);
    const std::optional<Stage> stage = co_await backend_->adoptRunningService();
    if (!self || !stage) co_return;
    // The answered stage only goes to the log; the stored stage follows the backend's stageChanged
    // signal.
    qInfo().noquote() << logTag() << "took over the running service" << backend_->serviceName() << "at stage"
                      << stageCode(*stage);
}

QVariantMap TunnelPlugin::state() const {
    QVariantMap state{{QStringLiteral("stage"), stageCode(stage_)},
                      {QStringLiteral("serviceName"), backend_->serviceName()},
                      {QStringLiteral("connectedAtMs"), connectedAtMs_},
                      {QStringLiteral("recvTotal"), recvTotal_},
                      {QStringLiteral("sentTotal"), sentTotal_},
                      {QStringLiteral("lastError"), lastError_},
                      {QStringLiteral("trafficCounter"), counter_->isActive()}};
    // After a failure, what the ended service wrote.
    if (!lastError_.isEmpty()) {
        const QString log = backend_->keptServiceLog();
        if (!log.isEmpty()) state.insert(QStringLiteral("serviceLog"), log);
    }
    return state;
}

void TunnelPlugin::setStage(Stage stage) {
    // Repeated reports of one stage reach the listener once, as when the backend reports
    // Disconnected and then loses its service.
    if (stage == stage_) return;
    stage_ = stage;
    const QString code = stageCode(stage);
    qInfo().noquote() << logTag() << "stage" << code;
    if (stageSink_) stageSink_->success(code);
}

void TunnelPlugin::failStart(Stage stage, const QString& reason) {
    lastError_ = reason;
    qWarning().noquote() << logTag() << "start failed:" << reason;
    // Two steps: the listener first sees why the start failed, such as Invalid or Denied, and then
    // the resting stage from which a new start is possible.
    setStage(stage);
    setStage(Stage::Disconnected);
}

void TunnelPlugin::pushStreamEvent(const QString& method, const QVariant& data) {
    if (streamSink_)
        streamSink_->success(QVariantMap{{QStringLiteral("method"), method}, {QStringLiteral("data"), data}});
}

// Shared by start() and recover(). The caller completes the returned completer from its own frame,
// which works even if the plug-in has been destroyed during the start.
kit::Completer<> TunnelPlugin::beginStart() {
    kit::Completer<> settled;
    startSettled_ = settled;
    starting_ = true;
    lastError_.clear();
    // The totals restart with the tunnel, so the first sample's increments count from zero.
    recvTotal_ = 0;
    sentTotal_ = 0;
    return settled;
}

QCoro::Task<> TunnelPlugin::start(QVariant arguments, engine::MethodResult result) {
    QPointer<TunnelPlugin> self(this);
    // A start during a stop waits for the stop to settle.
    while (stopping_) {
        // A copy is awaited because the member may be replaced by a later stop. The loop tests the
        // flag again for the same reason: another stop may have begun before this start resumes.
        const kit::Completer<> settled = stopSettled_;
        co_await settled;
        if (!self) co_return;
    }
    if (starting_ || backend_->holdsTunnel()) {
        result.error(QStringLiteral("ALREADY_RUNNING"), QStringLiteral("a tunnel is already running; stop it first"));
        co_return;
    }
    // A requested start replaces a pending automatic restart. It comes after the check above, so
    // that a refused start does not take away the running tunnel's recovery.
    endRecovery();
    std::optional<StartRequest> request = startRequest(arguments);
    if (!request) {
        const QString error = QStringLiteral("malformed start arguments");
        // The start has not been marked as begun yet, so there is no flag to clear and no
        // completer to settle.
        failStart(Stage::Invalid, error);
        result.error(QStringLiteral("INVALID_CONFIG"), error);
        co_return;
    }

    kit::Completer<> settled = beginStart();
    // Cleared for a requested start only; a recovery start keeps the old time until the backend
    // reports a new one.
    connectedAtMs_ = 0;
    // The request itself is moved into the backend, so recovery needs this copy.
    const StartRequest kept = *request;
    const TunnelBackend::StartResult outcome = co_await backend_->start(std::move(*request));
    // Completed before the check for a destroyed plug-in, so that a waiting stop() is released in
    // either case.
    settled.complete();
    if (!self) co_return;
    starting_ = false;
    switch (outcome.error) {
        case TunnelBackend::StartError::None:
            qInfo().noquote() << logTag() << "service" << backend_->serviceName() << "accepted the tunnel";
            // Recovery becomes possible only from here: a request that was not accepted is never
            // repeated automatically.
            lastRequest_ = kept;
            recoveryAttempts_ = 0;
            result.success();
            break;
        case TunnelBackend::StartError::InvalidConfig:
            failStart(Stage::Invalid, outcome.reason);
            result.error(QStringLiteral("INVALID_CONFIG"), outcome.reason);
            break;
        case TunnelBackend::StartError::ServiceRunning:
            // The stage is left as it is, unlike in the other failures, because no tunnel of this
            // plug-in changed.
            lastError_ = outcome.reason;
            result.error(QStringLiteral("SERVICE_RUNNING"), outcome.reason);
            break;
        case TunnelBackend::StartError::Denied:
            failStart(Stage::Denied, outcome.reason);
            result.error(QStringLiteral("ELEVATION_DENIED"), outcome.reason);
            break;
        case TunnelBackend::StartError::Failed:
            failStart(Stage::Invalid, outcome.reason);
            result.error(QStringLiteral("START_FAILED"), outcome.reason);
            break;
    }
}

void TunnelPlugin::onBackendStage(Stage stage, const QString& error, qint64 connectedAtMs) {
    if (!error.isEmpty()) {
        lastError_ = error;
        qWarning().noquote() << logTag() << "tunnel error:" << error;
    }
    // A report without a time does not overwrite a known one.
    if (stage == Stage::Connected && connectedAtMs > 0) connectedAtMs_ = connectedAtMs;
    // Only the first Connected sets this, so a tunnel that leaves and regains that stage is timed
    // from when it first came up.
    if (stage == Stage::Connected && upSinceMs_ == 0) upSinceMs_ = clock_.nowMs();
    setStage(stage);
    if (stage == Stage::Invalid || stage == Stage::Disconnected) scheduleRecovery();
}

void TunnelPlugin::onBackendLost() {
    if (stage_ != Stage::Disconnected) {
        // An end during a stop is expected and is no error. An error reported earlier says more
        // than this general text and is kept.
        if (!stopping_ && lastError_.isEmpty()) lastError_ = QStringLiteral("the tunnel service ended");
        setStage(Stage::Disconnected);
    }
    scheduleRecovery();
}

void TunnelPlugin::scheduleRecovery() {
    static constexpr int kDelaysMs[] = {1000, 2000, 5000};
    // One ending can be reported by a stage and again by lost(); the active timer keeps the second
    // report from using up another attempt.
    if (!lastRequest_ || stopping_ || starting_ || recovery_->isActive()) return;
    // A tunnel that never came up is a failed start, not a failure of a running tunnel; a failed
    // restart is, and takes the next delay.
    if (upSinceMs_ == 0 && !restartFailed_) return;
    // A tunnel that held for 60 seconds earns a fresh set of attempts. One that ends after 10
    // seconds each time is restarted after 1, 2 and 5 seconds, and its fourth end exhausts the
    // attempts.
    if (upSinceMs_ != 0 && clock_.nowMs() - upSinceMs_ >= 60000) recoveryAttempts_ = 0;
    upSinceMs_ = 0;
    restartFailed_ = false;
    if (recoveryAttempts_ >= static_cast<int>(std::size(kDelaysMs))) {
        qWarning().noquote() << logTag() << "the tunnel keeps ending; not starting it again";
        // Without a request later reports return at the top, so the plug-in stays idle until a new
        // start is accepted.
        lastRequest_.reset();
        return;
    }
    recovery_->start(kDelaysMs[recoveryAttempts_++]);
}

void TunnelPlugin::endRecovery() {
    recovery_->stop();
    lastRequest_.reset();
    upSinceMs_ = 0;
    restartFailed_ = false;
}

QCoro::Task<> TunnelPlugin::recover() {
    QPointer<TunnelPlugin> self(this);
    // Tested again because a start or stop may have begun since the timer was set.
    if (!lastRequest_ || stopping_ || starting_) co_return;
    // The ended service may still be going away.
    if (backend_->holdsTunnel()) {
        // Looks again every half second until the backend lets go, without counting this as an
        // attempt.
        recovery_->start(500);
        co_return;
    }
    qInfo().noquote() << logTag() << "the tunnel ended by itself; starting it again";
    kit::Completer<> settled = beginStart();
    // The backend gets a copy, since the stored request is needed again if this tunnel ends too. A
    // successful restart does not reset the attempts, so quick failures in a row still add up.
    const TunnelBackend::StartResult outcome = co_await backend_->start(StartRequest(*lastRequest_));
    settled.complete();
    if (!self) co_return;
    starting_ = false;
    if (outcome.error != TunnelBackend::StartError::None) {
        lastError_ = outcome.reason;
        qWarning().noquote() << logTag() << "starting the tunnel again failed:" << outcome.reason;
        // The tunnel did not come up, so its start time is still 0; this flag is what lets
        // scheduleRecovery() go on to the next delay.
        restartFailed_ = true;
        setStage(Stage::Disconnected);
        // Has to follow the clearing of starting_, which would otherwise block it. If a stop has
        // dropped the request in the meantime, nothing is scheduled.
        scheduleRecovery();
    }
}

QCoro::Task<> TunnelPlugin::stop(engine::MethodResult result) {
    QPointer<TunnelPlugin> self(this);
    // Done before any wait, so that the recovery timer cannot begin a new start while this stop is
    // waiting.
    endRecovery();
    // A stop during a start waits for the start to settle, then tears down what it made.
    while (starting_) {
        const kit::Completer<> settled = startSettled_;
        co_await settled;
        if (!self) co_return;
    }
    // A second stop is refused instead of queued, whereas a start waits for the running stop.
    if (stopping_) {
        result.error(QStringLiteral("BUSY"), QStringLiteral("a stop is already running"));
        co_return;
    }
    kit::Completer<> settled;
    stopSettled_ = settled;
    stopping_ = true;
    const TunnelBackend::StopResult outcome = co_await backend_->stop();
    if (!self) co_return;
    // The flag is cleared and the stage set before the completer settles, so a waiting start()
    // resumes with the stop finished. After a failed stop the stage stays as it was.
    stopping_ = false;
    if (outcome.stopped) setStage(Stage::Disconnected);
    settled.complete();
    if (!outcome.stopped) {
        result.error(QStringLiteral("STOP_FAILED"), outcome.reason);
        co_return;
    }
    result.success(true);
}

QCoro::Task<> TunnelPlugin::sampleTraffic() {
    QPointer<TunnelPlugin> self(this);
    // The sampling flag keeps one query at a time when the backend takes longer to answer than the
    // timer interval.
    if (sampling_ || !backend_->holdsTunnel() || stage_ != Stage::Connected) co_return;
    sampling_ = true;
    const std::optional<TrafficTotals> totals = co_await backend_->statistics();
    if (!self) co_return;
    // Cleared before the result is examined, so an empty answer does not block later samples.
    sampling_ = false;
    if (!totals) co_return;
    // A total lower than the last one gives 0 instead of a negative increment: after 5000, a new
    // total of 1200 counts as 0, and the next sample is measured from 1200.
    const qint64 recvIncr = qMax<qint64>(0, totals->received - recvTotal_);
    const qint64 sentIncr = qMax<qint64>(0, totals->sent - sentTotal_);
    recvTotal_ = totals->received;
    sentTotal_ = totals->sent;
    // The counter may have been stopped during the query. The totals are still stored for
    // getState(), but no event is sent.
    if (!counter_->isActive()) co_return;
    pushStreamEvent(QStringLiteral("updateTrafficStats"),
                    trafficStats(totals->sent, totals->received, sentIncr, recvIncr, connectedAtMs_));
}

}  // namespace tunnel
