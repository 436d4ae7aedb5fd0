// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include <qcoro/qcorotask.h>

class WindowsVpnService;

// Holds a first connect's "connected" back until a probe through the tunnel answers; on a failed
// probe it rebuilds the tunnel once, and after a second failure lets the tunnel count as up (shown
// as unhealthy) so that the port-health reporter takes over.
class WindowsReadinessGate {
public:
    explicit WindowsReadinessGate(WindowsVpnService& service) : s_(service) {}

    // A user's first connect whose gate has not ended.
    bool applies() const;
    // True when the tunnel may count as up.
    QCoro::Task<bool> waitOrRecover();
    // Probes of an earlier attempt no longer count.
    void forgetProbes() { ++probeGeneration_; }

private:
    bool onProbeFailed();
    void complete(bool probePassed);

    WindowsVpnService& s_;
    int probeGeneration_ = 0;
};
