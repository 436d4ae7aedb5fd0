// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include "doro/bindings/services/windows_vpn_state.h"

#include <qcoro/qcorotask.h>

class WindowsVpnService;

// The configurations the control stream pushes: the latest waits in one slot and a drain on the
// service's chain applies it, keeping the tunnel when nothing changed and rebuilding it otherwise.
class WindowsConfigQueue {
public:
    explicit WindowsConfigQueue(WindowsVpnService& service) : s_(service) {}

    void receive(const ControlStreamMessage& message);
    // Queues one drain on the chain unless one is queued or a stop runs.
    void scheduleDrain();
    bool drainScheduled() const { return drainScheduled_; }

    // Processes `message` into the virtual network and marks it prepared; true when the tunnel's
    // configuration changed.
    QCoro::Task<bool> prepare(ControlStreamMessage message, int token, int generation);
    // Starts the tunnel with the prepared configuration `token`, after stopping a running one.
    QCoro::Task<bool> applyPrepared(int token, int generation, bool changed);
    QCoro::Task<> syncConnectedDisplay(const ControlStreamMessage& message, int token, int generation);

private:
    QCoro::Task<> drainOnChain();
    QCoro::Task<> drain();
    // False when the drain stops here.
    QCoro::Task<bool> drainOne(WindowsPendingGrpcConfig pending);
    bool keepsCurrentTunnel(bool changed, bool tunnelDown) const;
    QCoro::Task<bool> startPrepared(int token, int generation, bool changed);

    WindowsVpnService& s_;
    bool drainScheduled_ = false;
};
