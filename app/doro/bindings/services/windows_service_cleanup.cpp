// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_service_cleanup.h"

#include "doro/bindings/services/tunnel_service_ports.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/bindings/services/windows_vpn_support.h"
#include "doro/main/service_query.h"

#include "kit/clock.h"
#include "kit/log.h"

#include <QRegularExpression>

using winvpn::kServiceTag;

namespace {
QString serviceName() { return QString::fromLatin1(WindowsVpnService::kServiceName); }
}  // namespace

WindowsServiceCleanup::WindowsServiceCleanup(doro::ServiceControl& serviceControl, doro::ServiceControl& taskkill,
                                             TunnelConfigProcessor& configs)
    : serviceControl_(serviceControl), taskkill_(taskkill), configs_(configs) {}

// A non-zero exit code gives no result at all, while output that does not match leaves just that
// field empty. Callers have to handle both.
QCoro::Task<std::optional<WindowsServiceCleanup::QueryResult>> WindowsServiceCleanup::queryService() {
    auto run = serviceControl_.run({QStringLiteral("queryex"), serviceName()});
    const doro::ServiceControlResult r = co_await std::move(run);
    if (r.exitCode != 0) co_return std::nullopt;
    // From "STATE : 4 RUNNING" this captures "RUNNING": the number is skipped and the word is what
    // the callers compare.
    static const QRegularExpression statePattern(QStringLiteral("STATE\\s*:\\s*\\d+\\s+([A-Z_]+)"));
    static const QRegularExpression pidPattern(QStringLiteral("PID\\s*:\\s*(\\d+)"));
    QueryResult result;
    const auto state = statePattern.match(r.standardOutput);
    if (state.hasMatch()) result.state = state.captured(1);
    const auto pid = pidPattern.match(r.standardOutput);
    if (pid.hasMatch()) {
        bool ok = false;
        const qint64 value = pid.captured(1).toLongLong(&ok);
        // A number too large for qint64 leaves the pid empty, which later means no kill.
        if (ok) result.pid = value;
    }
    co_return result;
}

// With 500 ms steps and a 6000 ms limit this makes at most 12 queries, the first one after 500 ms.
// Only the sleeps are counted, so slow queries make the real wait longer.
QCoro::Task<bool> WindowsServiceCleanup::awaitStopped() {
    qint64 elapsed = 0;
    while (elapsed < kStopPollLimitMs) {
        auto wait = kit::sleepFor(kStopPollMs);
        co_await std::move(wait);
        elapsed += kStopPollMs;
        auto again = queryService();
        const std::optional<QueryResult> now = co_await std::move(again);
        // A failed query or a missing state counts as stopped too, so a service that vanishes
        // while it is polled ends the wait.
        if (!now || !now->state || *now->state == QLatin1String("STOPPED")) {
            kit::logInfo(kServiceTag, QStringLiteral("[WindowsVpn] service stopped name=") + serviceName());
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<> WindowsServiceCleanup::forceStopService() {
    auto firstQuery = queryService();
    const std::optional<QueryResult> first = co_await std::move(firstQuery);
    if (!first || !first->state || *first->state == QLatin1String("STOPPED")) co_return;
    kit::logInfo(kServiceTag,
                 QStringLiteral("[WindowsVpn] stopping service name=%1 state=%2").arg(serviceName(), *first->state));
    auto stopRun = serviceControl_.run({QStringLiteral("stop"), serviceName()});
    // The exit code is ignored; the polling below decides whether the stop worked.
    co_await std::move(stopRun);
    auto stopped = awaitStopped();
    if (co_await std::move(stopped)) co_return;
    // The pid comes from the query made before the stop. Without one, or with 0, there is no
    // process to kill and the method just returns.
    const qint64 pid = first->pid.value_or(0);
    if (pid <= 0) co_return;
    kit::logWarning(kServiceTag, QStringLiteral("[WindowsVpn] force kill service process pid=%1").arg(pid));
    auto kill = taskkill_.run({QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/F")});
    co_await std::move(kill);
    // Gives the killed process 600 ms to go before a caller moves on to the delete.
    auto settle = kit::sleepFor(kKillWaitMs);
    co_await std::move(settle);
}

QCoro::Task<bool> WindowsServiceCleanup::deleteService() {
    auto del = serviceControl_.run({QStringLiteral("DELETE"), serviceName()});
    const doro::ServiceControlResult r = co_await std::move(del);
    if (r.exitCode == 0) {
        kit::logInfo(kServiceTag, QStringLiteral("[WindowsVpn] service deleted name=") + serviceName());
        co_return true;
    }
    kit::logInfo(kServiceTag, QStringLiteral("[WindowsVpn] service delete failed exitCode=%1 output=%2 error=%3")
                                  .arg(r.exitCode)
                                  .arg(r.standardOutput.trimmed(), r.standardError.trimmed()));
    co_return false;
}

// The stop comes first because Windows only marks a running service for deletion and removes it
// once it has stopped. The delete's result is ignored, so a service that was not there does not
// hold up the start.
QCoro::Task<> WindowsServiceCleanup::cleanupWireGuardService() {
    kit::logInfo(kServiceTag, QStringLiteral("[WindowsVpn] cleanup WireGuard service"));
    auto force = forceStopService();
    co_await std::move(force);
    auto del = deleteService();
    co_await std::move(del);
    auto obfuscation = configs_.stopTrafficObfuscation();
    co_await std::move(obfuscation);
}

// Leaves the service registered, unlike the cleanup before a start.
QCoro::Task<> WindowsServiceCleanup::cleanupResources() {
    auto force = forceStopService();
    co_await std::move(force);
    auto obfuscation = configs_.stopTrafficObfuscation();
    co_await std::move(obfuscation);
}
