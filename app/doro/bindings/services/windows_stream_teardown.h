// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class WindowsVpnService;
namespace kit {
class Timer;
}

// Tears the tunnel down while the control stream stays lost, so that the reconnecting stream
// reaches the manager over the ordinary network. It waits while the probe through the tunnel is
// healthy, a port report or a local reconnect owns the tunnel, the guard after a start runs, or
// the failure is younger than the debounce (a name-resolution failure skips the last two), and
// retries after each wait.
class WindowsStreamTeardown {
public:
    static constexpr qint64 kTeardownGuardMs = 8'000;
    static constexpr qint64 kFailureDebounceMs = 10'000;
    static constexpr qint64 kRetryOwnedMs = 10'000;
    static constexpr qint64 kRetryLocalMs = 1'000;

    explicit WindowsStreamTeardown(WindowsVpnService& service) : s_(service) {}

    // The first loss of an outage starts the failure time.
    void noteFailure();
    // The stream was lost: try the teardown.
    void onStreamLost(const QString& error);
    // The stream works again: no deferred teardown, the failure time forgotten.
    void onStreamRecovered();
    void armGuard(const QString& reason);
    void forgetGuard() { guardUntilMs_ = 0; }
    // Forgets an applied or running teardown; `cancelDeferred` also stops a deferred one.
    void reset(bool cancelDeferred = true);
    void cancelRetry(const QString& reason);

    bool inProgress() const { return inProgress_; }
    bool applied() const { return applied_; }
    bool retryArmed() const;

private:
    QCoro::Task<> teardown(QString error);
    // True when the teardown has to wait; its retry is then scheduled.
    bool deferred(const QString& error);
    QCoro::Task<> apply(QString error);
    void scheduleRetry(const QString& error, qint64 delayMs, const QString& reason);
    bool isLocalReconnectInFlight() const;
    bool guardActive() const;

    WindowsVpnService& s_;
    bool inProgress_ = false;
    bool applied_ = false;
    qint64 guardUntilMs_ = 0;
    qint64 failureStartedAtMs_ = 0;
    kit::Timer* retryTimer_ = nullptr;
};
