// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_port_health_reporter.h"

#include "shared/base/app_event_bus.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/net/grpc_error_classifier.h"
#include "shared/net/net_error.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"

#include <algorithm>
#include <array>

namespace {

// Turns the verdicts of a UDP probe through the tunnel into unhealthy-port reports to the backend,
// at most one successful report counted per backend configuration. The owner first opens a
// generation with beginBackendConfigGeneration() and then activates it with
// resetObservationWindow(); reports are refused in between. A failed probe runs handleUnhealthy(),
// runReportAttempt() and sendReport() in turn, and a failed report comes back through the retry
// timer. Three counters let a suspended attempt notice what changed meanwhile: the configuration,
// the run of the reporter and the unhealthy episode.
const QString kWindowsPortHealthReporterTag = QStringLiteral("vpn.port");

QString pauseText(WindowsPortHealthReporter::PauseState s) {
    return s == WindowsPortHealthReporter::PauseState::active
               ? QStringLiteral("_PortHealthPauseState.active")
               : QStringLiteral("_PortHealthPauseState.pausedAfterReport");
}

}  // namespace

WindowsPortHealthReporter::WindowsPortHealthReporter(PortHealthOwner* owner, RealNetworkCache* network,
                                                     QString tunnelInterface, QObject* parent)
    : QObject(parent),
      owner_(owner),
      probe_(new TunnelUdpProbeClient(this, network, kit::Clock::instance(), std::move(tunnelInterface), this)),
      retryTimer_(new kit::Timer(this)) {
    // Each failed report arms the timer again itself with a longer delay, so it must not repeat on
    // its own.
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &kit::Timer::timeout, this, [this] {
        // The state is tested when the timer fires, not only when it was set, so a retry does
        // nothing once the reporter is stopped, healthy again or paused.
        if (reporterActive_ && unhealthyActive_ && pauseState_ == PauseState::active)
            kit::spawn(handleUnhealthy(), QStringLiteral("port report retry"));
    });
}

WindowsPortHealthReporter::~WindowsPortHealthReporter() = default;

// Gives a short class name for the log. Name resolution is tested first because gRPC commonly
// reports such failures as unavailable too, and the text search would then hide the cause. The
// first match wins, so a text with both "unavailable" and "token" is classed as unavailable.
QString WindowsPortHealthReporter::errorClass(const net::NetError& error) {
    if (net::GrpcErrorClassifier::classify(error) == net::GrpcErrorClass::NameResolution) return QStringLiteral("dns");
    const QString e = error.toString().toLower();
    if (e.contains(QLatin1String("unavailable"))) return QStringLiteral("unavailable");
    if (e.contains(QLatin1String("deadline"))) return QStringLiteral("deadline");
    if (e.contains(QLatin1String("unauth")) || e.contains(QLatin1String("token"))) return QStringLiteral("auth");
    return QStringLiteral("other");
}

bool WindowsPortHealthReporter::retryPending() const { return retryTimer_->isActive(); }

// The attempt is zero-based and clamped to the table: 0 gives 2000 ms, 2 gives 8000 ms, and 4 or
// more stays at 32000 ms. The clamp also keeps a negative value from becoming a huge index in the
// cast.
int WindowsPortHealthReporter::reportRetryDelayMsForAttempt(int attempt) {
    static constexpr std::array<int, 5> kDelays{2000, 4000, 8000, 16000, 32000};
    return kDelays[static_cast<size_t>(std::clamp(attempt, 0, 4))];
}

// Reads the number after the last colon, so "[::1]:51820" gives 51820 despite the colons in the
// address. An empty text, a missing host as in ":51820", a trailing colon or a non-numeric port
// gives no value.
std::optional<qint64> WindowsPortHealthReporter::extractPort(const QString& endpoint) {
    const QString e = endpoint.trimmed();
    const qsizetype colon = e.lastIndexOf(QLatin1Char(':'));
    if (e.isEmpty() || colon <= 0 || colon == e.size() - 1) return std::nullopt;
    bool ok = false;
    const qint64 port = e.mid(colon + 1).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return port;
}

std::optional<qint64> WindowsPortHealthReporter::currentPort() const { return extractPort(owner_->nodeEndpoint()); }

// ----- the owner's calls -----

void WindowsPortHealthReporter::beginBackendConfigGeneration(const QString& reason) {
    // The new generation is counted but not active yet, so configReadyForReport() refuses until
    // resetObservationWindow() activates it. The number last reported is left alone: with 4
    // reported, moving to 5 is what permits another report.
    ++configGeneration_;
    activeConfigGeneration_.reset();
    rxBaselineBytes_.reset();
    // Makes a report that is suspended in sendReport() give up before its API call, and a failed
    // one not schedule a retry.
    ++runGeneration_;
    reporterActive_ = false;
    retryTimer_->stop();
    reportQueued_ = false;
    owner_->cancelUnhealthyPortReport(false);
    kit::logInfo(kWindowsPortHealthReporterTag,
                 QStringLiteral("begin backend config generation=%1 reason=%2").arg(configGeneration_).arg(reason));
}

// Starts observing the current configuration. The owner calls it when the tunnel is ready to be
// judged; it activates the generation, forgets the last verdict and starts the probe.
void WindowsPortHealthReporter::resetObservationWindow(const QString& reason) {
    lastProbeHealthy_.reset();
    owner_->cancelUnhealthyPortReport(false);
    ++runGeneration_;
    reporterActive_ = true;
    retryTimer_->stop();
    activeConfigGeneration_ = configGeneration_;
    // A restart within the same configuration must not report twice. With generation 3 already
    // reported, a reset during 3 starts paused, while a reset after the move to 4 starts active.
    const bool alreadyReported = reportedConfigGeneration_ == activeConfigGeneration_;
    pauseState_ = alreadyReported ? PauseState::pausedAfterReport : PauseState::active;
    rxBaselineBytes_.reset();
    kit::logInfo(kWindowsPortHealthReporterTag,
                 QStringLiteral("reset observation reason=%1 generation=%2 alreadyReported=%3 pause=%4")
                     .arg(reason)
                     .arg(configGeneration_)
                     .arg(alreadyReported)
                     .arg(pauseText(pauseState_)));
    const QString host = owner_->serviceVirtualIp().trimmed();
    const qint64 port = owner_->probePort();
    // Only ports 1 to 65535 with a non-empty host can be probed. The old probe is stopped as well,
    // so that it does not go on giving verdicts about an earlier target.
    if (host.isEmpty() || port <= 0 || port >= 65536) {
        kit::logWarning(kWindowsPortHealthReporterTag,
                        QStringLiteral("UDP probe missing target host=%1 port=%2").arg(host).arg(port));
        probe_->stop();
        return;
    }
    QPointer<WindowsPortHealthReporter> self(this);
    kit::spawn(
        [](QPointer<WindowsPortHealthReporter> r, QString h, int p, QString why) -> QCoro::Task<> {
            if (!r) co_return;
            auto started = r->probe_->start(h, 3, p);
            co_await std::move(started);
            // Sent only after the start has completed, and only if the reporter survived the wait.
            if (r) r->probe_->startRecoveryProbeBurst(why);
        }(self, host, static_cast<int>(port), reason),
        QStringLiteral("probe start"));
}

// Ends reporting in two degrees. With preserveUnhealthy the episode, the pause and the retry count
// survive, so a tunnel restart in the middle of a failure continues where it was; without it the
// next failure counts as new. With keepProbe verdicts still arrive, and unhealthy ones are skipped
// while the reporter is inactive.
void WindowsPortHealthReporter::stop(bool keepProbe, bool preserveUnhealthy) {
    owner_->cancelUnhealthyPortReport(false);
    ++runGeneration_;
    reporterActive_ = false;
    retryTimer_->stop();
    reportQueued_ = false;
    if (!preserveUnhealthy) {
        // Separates a report still under way from what follows: if it succeeds later, it no longer
        // marks the generation as reported or pauses the reporter.
        ++episodeGeneration_;
        pausedTarget_.reset();
        lastAttemptTarget_.reset();
        reportAttempt_ = 0;
        pauseState_ = PauseState::active;
        unhealthyActive_ = false;
    }
    if (!keepProbe) probe_->stop();
    kit::logInfo(
        kWindowsPortHealthReporterTag,
        QStringLiteral("reporter stop keepProbe=%1 preserveUnhealthy=%2").arg(keepProbe).arg(preserveUnhealthy));
}

// ----- the probe's verdicts -----

void WindowsPortHealthReporter::onStatusChanged(bool healthy) {
    // Kept only for the log line of a failed report, where "none" means that no verdict has come
    // since the last reset.
    lastProbeHealthy_ = healthy;
    kit::logInfo(kWindowsPortHealthReporterTag, QStringLiteral("UDP probe healthy=%1 unhealthyActive=%2 pause=%3")
                                                    .arg(healthy)
                                                    .arg(unhealthyActive_)
                                                    .arg(pauseText(pauseState_)));
    if (healthy) {
        rxBaselineBytes_.reset();
        handleHealthy();
        return;
    }
    // Received bytes that grew since the failure window began show that WireGuard still gets data
    // while the UDP probe fails. With a baseline of 1000 and 1500 now this is logged, but it does
    // not prevent the report. Clearing the baseline keeps the line to one per window.
    if (rxBaselineBytes_ && owner_->tunnelRxBytes() > *rxBaselineBytes_) {
        kit::logInfo(kWindowsPortHealthReporterTag,
                     QStringLiteral("WireGuard rx progressed during UDP failure; diagnostic only, continue "
                                    "unhealthy handling"));
        rxBaselineBytes_.reset();
    }
    kit::spawn(handleUnhealthy(), QStringLiteral("port report"));
}

void WindowsPortHealthReporter::onFailureWindowStart() {
    // The reference value for the comparison in onStatusChanged(), taken at the start of the
    // window so that traffic from before the failure does not count.
    rxBaselineBytes_ = owner_->tunnelRxBytes();
    kit::logInfo(kWindowsPortHealthReporterTag,
                 QStringLiteral("UDP failure window start rxBytes=%1").arg(*rxBaselineBytes_));
}

void WindowsPortHealthReporter::onLatency(qint64 ms) { owner_->updateUdpProbeLatency(ms); }

void WindowsPortHealthReporter::log(const QString& message, const QString& level) {
    if (level == QStringLiteral("WARN")) kit::logWarning(kWindowsPortHealthReporterTag, message);
    else kit::logInfo(kWindowsPortHealthReporterTag, message);
}

// The per-packet lines: console only, never the log file.
void WindowsPortHealthReporter::consoleLog(const QString& message, const QString& level) {
    doro::logUtil().printToConsole(message,
                                   level == QStringLiteral("WARN") ? doro::LogLevel::Warning : doro::LogLevel::Info,
                                   kWindowsPortHealthReporterTag);
}

// Ends an unhealthy episode: cancels a pending report and its retry, and sets the backoff back to
// its first step.
void WindowsPortHealthReporter::handleHealthy() {
    owner_->cancelUnhealthyPortReport(true);
    ++runGeneration_;
    retryTimer_->stop();
    reportAttempt_ = 0;
    // The owner's own state counts too, because stop() may have cleared unhealthyActive_ while the
    // connection was still marked unhealthy. Repeated healthy verdicts find both false, so the
    // reconnect burst and the event happen once per recovery.
    const bool wasUnhealthy = unhealthyActive_ || owner_->hasConnectionUnhealthyState();
    unhealthyActive_ = false;
    if (wasUnhealthy) {
        ++episodeGeneration_;
        owner_->requestGrpcStreamReconnectBurstNow();
        doro::AppEventBus::instance().fire(doro::ConnectionHealthyEvent{});
    }
    // Recovery does not lift the pause. The generation counts as reported, and a later failure
    // under the same configuration is not reported again.
    if (pauseState_ == PauseState::pausedAfterReport)
        kit::logInfo(kWindowsPortHealthReporterTag,
                     QStringLiteral("healthy; generation %1 stays reported").arg(configGeneration_));
}

// Lets one attempt run at a time. Verdicts that come during an attempt set a single flag, so any
// number of them leads to at most one further run.
QCoro::Task<> WindowsPortHealthReporter::handleUnhealthy() {
    QPointer<WindowsPortHealthReporter> self(this);
    if (!reporterActive_) {
        kit::logInfo(kWindowsPortHealthReporterTag, QStringLiteral("skip report: reporter stopped"));
        co_return;
    }
    if (reportInFlight_) {
        reportQueued_ = true;
        co_return;
    }
    reportInFlight_ = true;
    try {
        co_await runReportAttempt();
    } catch (...) {
        kit::logWarning(kWindowsPortHealthReporterTag, QStringLiteral("report attempt failed unexpectedly"));
    }
    // Checked before the flags below are written, since the reporter may have been destroyed
    // during the attempt. The catch above makes sure an exception does not leave reportInFlight_
    // set, which would block later reports.
    if (!self) co_return;
    reportInFlight_ = false;
    // If the attempt failed and armed the timer, the rerun is left to it; running at once would
    // bypass the backoff.
    const bool rerun = reportQueued_ && reporterActive_ && !retryTimer_->isActive();
    reportQueued_ = false;
    if (rerun) co_await handleUnhealthy();
}

// A report needs a configuration that is both active and the newest, and that has not been
// reported yet. During the gap between a new generation and its reset the active one is empty, so
// the answer is false.
bool WindowsPortHealthReporter::configReadyForReport() const {
    const auto g = activeConfigGeneration_;
    if (!g || *g != configGeneration_) {
        kit::logInfo(kWindowsPortHealthReporterTag, QStringLiteral("skip report: backend config is not active"));
        return false;
    }
    if (reportedConfigGeneration_ == g) {
        kit::logInfo(kWindowsPortHealthReporterTag,
                     QStringLiteral("skip report: backend config generation already reported generation=%1").arg(*g));
        return false;
    }
    return true;
}

bool WindowsPortHealthReporter::leavePauseFor(const QString& networkId, const QString& serverId) {
    if (pauseState_ != PauseState::pausedAfterReport) return true;
    const auto port = currentPort();
    // While paused, only a different target lifts the pause, for example the same network and port
    // but another server. If the current port or the paused target is unknown, no difference can
    // be shown and the pause stays.
    if (!port || !pausedTarget_ || Target{networkId, serverId, *port} == *pausedTarget_) {
        kit::logInfo(kWindowsPortHealthReporterTag,
                     QStringLiteral("skip report while paused port=%1").arg(port ? QString::number(*port) : "none"));
        return false;
    }
    kit::logInfo(kWindowsPortHealthReporterTag, QStringLiteral("paused target changed; reporting the new one"));
    pauseState_ = PauseState::active;
    return true;
}

QCoro::Task<> WindowsPortHealthReporter::runReportAttempt() {
    QPointer<WindowsPortHealthReporter> self(this);
    if (!reporterActive_ || !configReadyForReport()) co_return;
    // The generation is copied before the suspension and compared afterwards, as are the episode
    // and run counters further down.
    const auto g = activeConfigGeneration_;
    const QString networkId = owner_->streamNetworkId();
    const QString serverId = owner_->selectedServerId();
    // Done ahead of the pause check, so the latency is set to 0 even when the report itself is
    // skipped.
    owner_->updateUdpProbeLatency(0);
    if (!leavePauseFor(networkId, serverId)) co_return;
    // Raised once per episode, and before the port is looked up, so the connection is announced as
    // unhealthy even if no report can be sent for lack of a port.
    if (!unhealthyActive_) {
        unhealthyActive_ = true;
        doro::AppEventBus::instance().fire(doro::ConnectionUnhealthyEvent{});
    }
    const auto port = currentPort();
    if (!port) {
        kit::logWarning(kWindowsPortHealthReporterTag, QStringLiteral("skip report: current port unavailable"));
        co_return;
    }
    const Target target{networkId, serverId, *port};
    // The backoff belongs to one target. After four failures on one server the next delay would be
    // 32000 ms, but a new server begins again at 2000 ms.
    if (lastAttemptTarget_ && *lastAttemptTarget_ != target) {
        retryTimer_->stop();
        reportAttempt_ = 0;
    }
    lastAttemptTarget_ = target;
    const quint64 e = episodeGeneration_;
    const quint64 r = runGeneration_;
    auto send = sendReport(networkId, *port, serverId, r);
    const std::optional<bool> ok = co_await std::move(send);
    // No value means that the report was cancelled, not that it failed, so it neither pauses the
    // reporter nor schedules a retry.
    if (!self || !ok) co_return;
    const bool sameEpisode = episodeGeneration_ == e;
    const bool sameConfig = activeConfigGeneration_ == g && *g == configGeneration_;
    if (*ok) {
        retryTimer_->stop();
        reportAttempt_ = 0;
        pausedTarget_ = target;
        // The backend has accepted the report, but it stands for the present state only if neither
        // the episode nor the configuration changed during the call. Otherwise the current
        // generation stays open and may still be reported.
        if (sameEpisode && sameConfig) {
            reportedConfigGeneration_ = g;
            pauseState_ = PauseState::pausedAfterReport;
        }
        kit::logInfo(kWindowsPortHealthReporterTag,
                     QStringLiteral("reported unhealthy port=%1 sameEpisode=%2 sameConfig=%3")
                         .arg(*port)
                         .arg(sameEpisode)
                         .arg(sameConfig));
        // Awaited as the last step, with no member touched afterwards, because the owner may
        // change or stop the reporter in this call.
        co_await owner_->handleUnhealthyPortReported();
        co_return;
    }
    // A failure that belongs to an earlier run, episode or configuration must not arm the timer
    // for the current one.
    if (reporterActive_ && runGeneration_ == r && sameEpisode && sameConfig) {
        scheduleRetry();
    } else {
        kit::logInfo(kWindowsPortHealthReporterTag,
                     QStringLiteral("ignore failed report after reporter changed port=%1 sameEpisode=%2 sameConfig=%3")
                         .arg(*port)
                         .arg(sameEpisode)
                         .arg(sameConfig));
    }
}

QCoro::Task<std::optional<bool>> WindowsPortHealthReporter::sendReport(QString networkId, qint64 port, QString serverId,
                                                                       quint64 run) {
    // Has three results: true for a delivered report, false for a failure to be retried, and no
    // value when the report was cancelled or the reporter is gone.
    QPointer<WindowsPortHealthReporter> self(this);
    // The reporter checks its target and the token before it asks for the tunnel to come down:
    // an unready target stops nothing and is retried like a failed report.
    const bool targetReady = !networkId.isEmpty() && !serverId.isEmpty() && serverId != QStringLiteral("Auto") &&
                             !owner_->accessToken().isEmpty();
    if (!targetReady) {
        kit::logInfo(kWindowsPortHealthReporterTag,
                     QStringLiteral("skip report: target not ready hasNetworkId=%1 serverId=%2 hasToken=%3")
                         .arg(!networkId.isEmpty())
                         .arg(serverId)
                         .arg(!owner_->accessToken().isEmpty()));
        co_return false;
    }
    bool ok = false;
    try {
        const bool ready = co_await owner_->prepareUnhealthyPortReport();
        if (!self) co_return std::nullopt;
        // Preparing can suspend for some time. If the owner declined, or the reporter was stopped
        // or restarted meanwhile, the run number no longer matches and the API is not called.
        if (!ready || !reporterActive_ || runGeneration_ != run) {
            kit::logInfo(
                kWindowsPortHealthReporterTag,
                QStringLiteral("cancel unhealthy port report before API ready=%1 port=%2").arg(ready).arg(port));
            co_return std::nullopt;
        }
        ok = co_await reportPortHealth(networkId, port, serverId);
    } catch (...) {
        // An exception while preparing counts as a failed report, so it leads to a retry and not
        // to a cancellation.
        kit::logWarning(kWindowsPortHealthReporterTag, QStringLiteral("prepare/report unhealthy port failed: ") +
                                                           net::netErrorFromCurrentException().toString());
        ok = false;
    }
    if (!self) co_return std::nullopt;
    co_return ok;
}

QCoro::Task<bool> WindowsPortHealthReporter::reportPortHealth(QString networkId, qint64 port, QString serverId) {
    // Read again instead of passed in, because the token may have changed or been cleared while
    // the owner was preparing. An empty one counts as a failure.
    const QString token = owner_->accessToken();
    if (token.isEmpty()) co_return false;
    try {
        auto call = owner_->clientReport(networkId, serverId, port, token);
        co_await std::move(call);
        co_return true;
    } catch (...) {
        const net::NetError netError = net::netErrorFromCurrentException();
        const QString error = netError.toString();
        kit::logWarning(kWindowsPortHealthReporterTag,
                        QStringLiteral("report failed port=%1 class=%2 tunnelTornDown=true probeHealthy=%3 error=%4")
                            .arg(port)
                            .arg(errorClass(netError))
                            .arg(lastProbeHealthy_ ? (*lastProbeHealthy_ ? "true" : "false") : "none")
                            .arg(error));
        co_return false;
    }
}

void WindowsPortHealthReporter::scheduleRetry() {
    retryTimer_->stop();
    // The report may have outlasted the state that asked for it, so nothing is armed unless the
    // reporter is active, unhealthy and not paused.
    if (!reporterActive_ || !unhealthyActive_ || pauseState_ != PauseState::active) return;
    // The delay uses the count before it is raised: the first failure waits 2000 ms and is logged
    // as attempt 1, the second waits 4000 ms as attempt 2. The count keeps growing after the delay
    // has reached its limit.
    const int delay = reportRetryDelayMsForAttempt(reportAttempt_);
    ++reportAttempt_;
    kit::logInfo(kWindowsPortHealthReporterTag,
                 QStringLiteral("report retry in %1 ms attempt=%2").arg(delay).arg(reportAttempt_));
    retryTimer_->start(delay);
}
