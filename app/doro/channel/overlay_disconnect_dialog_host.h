#pragma once

#include "doro/channel/grpc_stream_channel_ports.h"

#include <QObject>

#include <functional>
#include <vector>

// The disconnect dialog in the window's overlay layer: ready while a layer exists and the
// application has not reported a state yet or is active; resumed when it becomes active again.
class OverlayDisconnectDialogHost : public QObject, public DisconnectDialogHost {
    Q_OBJECT
public:
    explicit OverlayDisconnectDialogHost(QObject* parent = nullptr);

    bool ready() const override;
    QCoro::Task<> show(const QString& message, const QString& buttonLabel) override;
    void observeResume(std::function<void()> onResumed) override;

private:
    bool stateReported_ = false;
    bool active_ = true;
    std::vector<std::function<void()>> onResumed_;
};
