// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include "doro/bindings/services/windows_vpn_state.h"
#include "shared/modules/connection/vpn_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class OnlineConfigSink;
class WindowsVpnService;

// Moves a connected session to another node over a fresh stream, on the service's chain; when the
// new node's configuration does not come or does not apply, it goes back to the previous node.
class WindowsNodeSwitch {
public:
    static constexpr qint64 kNodeSwitchSetupMs = 30'000;
    static constexpr qint64 kNodeRestoreSetupMs = 5'000;

    explicit WindowsNodeSwitch(WindowsVpnService& service);
    ~WindowsNodeSwitch();

    QCoro::Task<DesktopNodeSwitchResult> switchNode(bool autoSelect, QString networkId, QString nodeId);
    // A message of the switch's stream after its setup.
    void onStreamMessage(const ControlStreamMessage& message);

    bool inProgress() const { return inProgress_; }
    // The choice a rebuild asks the stream for while a switch runs; none otherwise.
    std::optional<bool> requestedAutoSelect() const { return autoSelect_; }
    std::optional<QString> requestedNode() const {
        return autoSelect_ ? std::optional<QString>(nodeId_) : std::nullopt;
    }

private:
    struct Outcome {
        DesktopNodeSwitchResult result;
        bool rollBack = false;
    };
    QCoro::Task<DesktopNodeSwitchResult> body(bool autoSelect, QString networkId, QString nodeId);
    void begin(bool autoSelect, const QString& nodeId);
    QCoro::Task<Outcome> tryTarget(bool autoSelect, QString networkId, QString nodeId);
    QCoro::Task<> rollBack(bool previousAuto, QString networkId, QString previousNodeId, VpnDisplayState shownBefore,
                           bool streamReconnectBefore);
    void finish();
    QCoro::Task<bool> applyConfig(ControlStreamMessage message);
    QCoro::Task<bool> restoreStream(bool previousAuto, QString networkId, QString previousNodeId);
    static bool matchesResponse(const ControlStreamMessage& message, bool autoSelect, const QString& networkId,
                                const QString& nodeId);

    WindowsVpnService& s_;
    std::unique_ptr<OnlineConfigSink> sink_;
    bool inProgress_ = false;
    std::optional<bool> autoSelect_;
    QString nodeId_;
    std::optional<ControlStreamMessage> deferredConfig_;
};
