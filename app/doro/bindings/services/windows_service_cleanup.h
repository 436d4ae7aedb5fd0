// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class TunnelConfigProcessor;
namespace doro {
class ServiceControl;
}

// Stops and deletes the tunnel service "doro_client" through the service control program, kills
// its process when it does not stop, and stops the obfuscation relay beside it.
class WindowsServiceCleanup {
public:
    static constexpr qint64 kStopPollMs = 500;
    static constexpr qint64 kStopPollLimitMs = 6'000;
    static constexpr qint64 kKillWaitMs = 600;

    // Everything outlives the cleanup.
    WindowsServiceCleanup(doro::ServiceControl& serviceControl, doro::ServiceControl& taskkill,
                          TunnelConfigProcessor& configs);

    // Stops the service when it runs, and kills its process when the stop does not end it.
    QCoro::Task<> forceStopService();
    // Deletes the service; true when the control program said so.
    QCoro::Task<bool> deleteService();
    // Before a start: the service stopped and deleted, the relay stopped.
    QCoro::Task<> cleanupWireGuardService();
    // After a stop or a failed start: the service stopped, the relay stopped.
    QCoro::Task<> cleanupResources();

private:
    struct QueryResult {
        std::optional<QString> state;
        std::optional<qint64> pid;
    };
    QCoro::Task<std::optional<QueryResult>> queryService();
    // Polls until the service reports STOPPED or the limit passes; true when it stopped.
    QCoro::Task<bool> awaitStopped();

    doro::ServiceControl& serviceControl_;
    doro::ServiceControl& taskkill_;
    TunnelConfigProcessor& configs_;
};
