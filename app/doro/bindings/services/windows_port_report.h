// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include <qcoro/qcorotask.h>

class WindowsVpnService;

// The tunnel service's part of an unhealthy-port report: the tunnel is stopped on the chain before
// the report goes out over the ordinary network, and stays down until the stream's next
// configuration rebuilds it.
class WindowsPortReport {
public:
    explicit WindowsPortReport(WindowsVpnService& service) : s_(service) {}

    // True when the report may be sent.
    QCoro::Task<bool> prepare();
    QCoro::Task<> reported();
    void cancel(bool resumePendingConfig);
    // After the stream came back: port health resumes when the tunnel is still connected.
    QCoro::Task<> resumeAfterStreamRecovered();

private:
    bool blocked() const;
    QCoro::Task<bool> stopTunnelForReport();

    WindowsVpnService& s_;
};
