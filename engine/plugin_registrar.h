#pragma once

#include "binary_messenger.h"

#include <QString>

class QObject;
class QWidget;

namespace engine {

// What a native plug-in gets at registration: its name, the native side of the messenger, the
// top-level window that shows the engine's view, and the owner that plug-in objects parent to. The
// owner is destroyed before the messenger, so a plug-in may still clear its handlers as it goes.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, BinaryMessenger* messenger, QWidget* window, QObject* owner)
        : name_(std::move(name)), messenger_(messenger), window_(window), owner_(owner) {}

    const QString& name() const { return name_; }
    BinaryMessenger* messenger() const { return messenger_; }
    QWidget* window() const { return window_; }
    QObject* owner() const { return owner_; }

private:
    QString name_;
    BinaryMessenger* messenger_;
    QWidget* window_;
    QObject* owner_;
};

}  // namespace engine
