#pragma once

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace engine

namespace doro {

inline constexpr const char* kWindowManagerChannel = "doro/window_manager";

// A window-manager call that the native side refused or does not know.
class WindowManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Told of the native window's events.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    // The operating system asked to close the window while prevent-close is on.
    virtual void onWindowClose() = 0;
};

// What the window is first shown with.
struct WindowOptions {
    QSizeF size;
    QSizeF minimumSize;
    QSizeF maximumSize;
    bool backgroundTransparent = true;
    bool skipTaskbar = false;
    QString title;
    bool titleBarHidden = true;
};

// The app's client of the native window manager over the channel "doro/window_manager". Every
// call returns once the native side has applied it and throws WindowManagerError when it was
// refused.
class WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(engine::BinaryMessenger* messenger, QObject* parent = nullptr);
    ~WindowManager() override;

    // The process-wide client, or nullptr before ensureInitialized().
    static WindowManager* instance();
    // Makes the process-wide client on `messenger` once (the start-up's window-manager step);
    // nullptr without a messenger.
    static WindowManager* ensureInitialized(engine::BinaryMessenger* messenger);
    // For tests: installs `manager` (nullptr removes it); the caller keeps ownership.
    static void setInstance(WindowManager* manager);

    QCoro::Task<> waitUntilReadyToShow(WindowOptions options);
    QCoro::Task<> setAsFrameless();
    QCoro::Task<> show();
    QCoro::Task<> hide();
    QCoro::Task<> focus();
    QCoro::Task<bool> isVisible();
    QCoro::Task<bool> isMinimized();
    QCoro::Task<> restore();
    QCoro::Task<> minimize();
    QCoro::Task<QSizeF> getSize();
    QCoro::Task<> setSize(QSizeF size);
    QCoro::Task<> setMinimumSize(QSizeF size);
    QCoro::Task<> setMaximumSize(QSizeF size);
    QCoro::Task<> setTitle(QString title);
    QCoro::Task<> setSkipTaskbar(bool skip);
    // False when the platform cannot move the window with the pointer.
    QCoro::Task<bool> startDragging();
    QCoro::Task<> setPreventClose(bool prevent);
    QCoro::Task<> destroy();

    void addListener(WindowListener* listener);
    void removeListener(WindowListener* listener);
    bool hasListener(WindowListener* listener) const { return listeners_.contains(listener); }
    int listenerCount() const { return static_cast<int>(listeners_.size()); }

private:
    QCoro::Task<QVariant> invoke(QString method, QVariant arguments = {});

    engine::MethodChannel* channel_;
    QList<WindowListener*> listeners_;
};

}  // namespace doro
