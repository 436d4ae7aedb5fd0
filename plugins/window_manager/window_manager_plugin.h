#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

namespace window_manager {

inline constexpr const char* kWindowManagerChannel = "doro/window_manager";

// The window manager over one top-level window, on the method channel "doro/window_manager".
// Every call answers once it has been applied. Sizes travel as maps {"width", "height"} of
// logical pixels (doubles). With prevent-close on, a close request is ignored and reported to the
// app as the call "onEvent" with {"eventName": "close"}.
//
// Methods: waitUntilReadyToShow(options), setAsFrameless, show, hide, focus, isVisible,
// isMinimized, restore, minimize, getSize, setSize, setMinimumSize, setMaximumSize, setTitle,
// setSkipTaskbar, startDragging, setPreventClose, isPreventClose, destroy.
class WindowManagerPlugin : public QObject {
    Q_OBJECT
public:
    WindowManagerPlugin(engine::BinaryMessenger* messenger, QWidget* window, QObject* parent = nullptr);
    ~WindowManagerPlugin() override;

    bool preventClose() const { return preventClose_; }
    bool skipTaskbar() const { return skipTaskbar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCall(const engine::MethodCall& call, const engine::MethodResult& result);
    void applyOptions(const QVariantMap& options);
    void setFrameless();
    void setMinimum(QSize size);
    void setMaximum(QSize size);

    engine::MethodChannel channel_;
    QPointer<QWidget> window_;
    bool preventClose_ = false;
    bool skipTaskbar_ = false;
};

// Removes the system caption from the window so that the app draws its own title bar.
void registerFramelessWindowPlugin(engine::PluginRegistrar* registrar);
// Puts the window manager on the registrar's window.
void registerWindowManagerPlugin(engine::PluginRegistrar* registrar);

}  // namespace window_manager
