#pragma once

#include "binary_messenger.h"

#include <QString>

class QWidget;

namespace engine {

// What a native plug-in gets at registration: its name, the native side of the messenger and the
// top-level window that shows the engine's view.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, BinaryMessenger* messenger, QWidget* window)
        : name_(std::move(name)), messenger_(messenger), window_(window) {}

    const QString& name() const { return name_; }
    BinaryMessenger* messenger() const { return messenger_; }
    QWidget* window() const { return window_; }

private:
    QString name_;
    BinaryMessenger* messenger_;
    QWidget* window_;
};

}  // namespace engine
