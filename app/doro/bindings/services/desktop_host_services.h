#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace engine {
class BinaryMessenger;
class EventStream;
}  // namespace engine
namespace kit {
class Deps;
}

// Listens to the host's "power_events" and hands each system resume to the registered tunnel
// service. One listener per process.
class WindowsPowerService : public QObject {
    Q_OBJECT
public:
    // `registry` is asked for the tunnel service at each resume.
    WindowsPowerService(engine::BinaryMessenger* messenger, kit::Deps& registry, QObject* parent = nullptr);
    ~WindowsPowerService() override;

    // Starts listening; later calls do nothing.
    void initialize();
    bool started() const { return started_; }

private:
    void onPowerEvent(const QString& event);

    engine::BinaryMessenger* messenger_;
    kit::Deps& registry_;
    std::unique_ptr<engine::EventStream> events_;
    bool started_ = false;
};

// A confirmation box drawn by the host ("doro/native_dialog", method "showConfirm").
class NativeDialogService {
public:
    explicit NativeDialogService(engine::BinaryMessenger* messenger) : messenger_(messenger) {}
    // True only when the host answers an explicit true; no value, an error or no handler is false.
    QCoro::Task<bool> showConfirm(QString message, QString confirmText, QString cancelText);

private:
    engine::BinaryMessenger* messenger_;
};

// Traffic obfuscation is run by the virtual-network service over the host's channel; this is the
// registration that stands for it.
class Udp2rawService {};
