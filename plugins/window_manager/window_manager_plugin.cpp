/*
 * Lets the app drive its one top-level widget through method calls, and reports close requests
 * back to it on the same channel. Calls are dispatched by name after a check that the window still
 * exists; the size bounds and the frameless state go through helpers shared with the start-up
 * options. While closing is prevented, an event filter swallows the window's close event and sends
 * "onEvent" instead, which leaves the decision to the app. "destroy" lifts that block, hides the
 * window and ends the event loop.
 */
#include "window_manager_plugin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>

namespace window_manager {

namespace {

// Has the shape that readSize takes, so an answer from "getSize" can be passed back to "setSize".
QVariantMap sizeMap(QSize size) {
    return {{QStringLiteral("width"), static_cast<double>(size.width())},
            {QStringLiteral("height"), static_cast<double>(size.height())}};
}

// Reads {"width", "height"}; false when either is missing or not a number.
bool readSize(const QVariant& value, QSize& out) {
    const QVariantMap map = value.toMap();
    bool okW = false;
    bool okH = false;
    const double w = map.value(QStringLiteral("width")).toDouble(&okW);
    const double h = map.value(QStringLiteral("height")).toDouble(&okH);
    // The range is tested on the doubles, so a huge number is refused before it would have to fit
    // an int. The output is written only on success; a width of 800.5 becomes 801.
    if (!okW || !okH || w < 0 || h < 0 || w > QWIDGETSIZE_MAX || h > QWIDGETSIZE_MAX) return false;
    out = QSize(qRound(w), qRound(h));
    return true;
}

}  // namespace

WindowManagerPlugin::WindowManagerPlugin(engine::BinaryMessenger* messenger, QWidget* window, QObject* parent)
    : QObject(parent), channel_(messenger, QString::fromLatin1(kWindowManagerChannel)), window_(window) {
    if (window_) window_->installEventFilter(this);
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onCall(call, result); });
}

WindowManagerPlugin::~WindowManagerPlugin() {
    // The handler captures this, so it is cleared before the members it uses are destroyed.
    channel_.setMethodCallHandler({});
    if (window_) window_->removeEventFilter(this);
}

bool WindowManagerPlugin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && preventClose_) {
        // A close event starts out accepted, so without ignore() the window would still close.
        // Returning true then keeps the event from the window's own handler.
        event->ignore();
        channel_.invokeMethod(QStringLiteral("onEvent"),
                              QVariantMap{{QStringLiteral("eventName"), QStringLiteral("close")}});
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WindowManagerPlugin::setFrameless() {
    // Read before the flag changes, because afterwards a window that was shown would count as
    // hidden and stay so.
    const bool wasVisible = window_->isVisible();
    window_->setWindowFlag(Qt::FramelessWindowHint, true);
    window_->setAttribute(Qt::WA_TranslucentBackground, true);
    // Changing the flags hides a shown window.
    if (wasVisible) window_->show();
}

// Qt keeps minimum <= maximum only when asked in the right order; the other bound moves out of the
// way first, so the caller's order of steps (minimum, maximum, size) ends with all three equal.
void WindowManagerPlugin::setMinimum(QSize size) {
    // With a maximum of 800x600, a minimum of 1000x500 first raises the maximum to 1000x600:
    // expandedTo takes the larger value of each dimension, so the height bound is kept.
    const QSize max = window_->maximumSize();
    if (size.width() > max.width() || size.height() > max.height()) window_->setMaximumSize(max.expandedTo(size));
    window_->setMinimumSize(size);
}

void WindowManagerPlugin::setMaximum(QSize size) {
    // The mirror case: with a minimum of 800x600, a maximum of 1000x500 first lowers the minimum
    // to 800x500. The bound set last wins.
    const QSize min = window_->minimumSize();
    if (size.width() < min.width() || size.height() < min.height()) window_->setMinimumSize(min.boundedTo(size));
    window_->setMaximumSize(size);
}

void WindowManagerPlugin::applyOptions(const QVariantMap& options) {
    // The bounds come before the size because resize() clamps to those in force: with a maximum of
    // 800x600, a size of 1000x500 ends as 800x500. A missing or unreadable size is skipped without
    // an error, unlike in the single calls.
    QSize size;
    if (readSize(options.value(QStringLiteral("minimumSize")), size)) setMinimum(size);
    if (readSize(options.value(QStringLiteral("maximumSize")), size)) setMaximum(size);
    if (readSize(options.value(QStringLiteral("size")), size)) window_->resize(size);
    if (options.contains(QStringLiteral("title")))
        window_->setWindowTitle(options.value(QStringLiteral("title")).toString());
    if (options.contains(QStringLiteral("skipTaskbar")))
        skipTaskbar_ = options.value(QStringLiteral("skipTaskbar")).toBool();
    // This option and the next can only switch their effect on; false leaves the window as it is.
    if (options.value(QStringLiteral("backgroundTransparent")).toBool())
        window_->setAttribute(Qt::WA_TranslucentBackground, true);
    if (options.value(QStringLiteral("titleBarHidden")).toBool()) setFrameless();
}

void WindowManagerPlugin::onCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    // Comes before the dispatch, so without a window even an unknown method is answered with
    // "no_window".
    if (!window_) {
        result.error(QStringLiteral("no_window"), QStringLiteral("The window is gone"));
        return;
    }
    const QString& m = call.method;
    QWidget* w = window_;
    if (m == QLatin1String("waitUntilReadyToShow")) {
        applyOptions(call.arguments.toMap());
        result.success();
    } else if (m == QLatin1String("setAsFrameless")) {
        setFrameless();
        result.success();
    } else if (m == QLatin1String("show")) {
        w->show();
        result.success();
    } else if (m == QLatin1String("hide")) {
        w->hide();
        result.success();
    } else if (m == QLatin1String("focus")) {
        // raise() changes the stacking order and activateWindow() asks for the keyboard focus. The
        // window system may refuse that, so success means no more than that it was asked.
        w->raise();
        w->activateWindow();
        result.success();
    } else if (m == QLatin1String("isVisible")) {
        result.success(w->isVisible());
    } else if (m == QLatin1String("isMinimized")) {
        result.success(w->isMinimized());
    } else if (m == QLatin1String("restore")) {
        // showNormal() also ends a maximized or full-screen state and shows a hidden window.
        w->showNormal();
        result.success();
    } else if (m == QLatin1String("minimize")) {
        w->showMinimized();
        result.success();
    } else if (m == QLatin1String("getSize")) {
        result.success(sizeMap(w->size()));
    } else if (m == QLatin1String("setSize") || m == QLatin1String("setMinimumSize") ||
               m == QLatin1String("setMaximumSize")) {
        QSize size;
        if (!readSize(call.arguments, size)) {
            result.error(QStringLiteral("bad_arguments"), QStringLiteral("Expected {width, height}"));
            return;
        }
        if (m == QLatin1String("setSize")) {
            // A size outside the bounds is clamped and still answered with success; "getSize"
            // tells the result.
            w->resize(size);
        } else if (m == QLatin1String("setMinimumSize")) {
            setMinimum(size);
        } else {
            setMaximum(size);
        }
        result.success();
    } else if (m == QLatin1String("setTitle")) {
        w->setWindowTitle(call.arguments.toString());
        result.success();
    } else if (m == QLatin1String("setSkipTaskbar")) {
        // The window is always listed in the Linux task bar; only the choice is kept.
        skipTaskbar_ = call.arguments.toBool();
        result.success();
    } else if (m == QLatin1String("startDragging")) {
        // The handle is null until the widget has a native window, and the answer is then false,
        // not an error.
        QWindow* handle = w->windowHandle();
        const bool started = handle && handle->startSystemMove();
        if (!started) qInfo().noquote() << "[WindowManager] startSystemMove is not supported here";
        result.success(started);
    } else if (m == QLatin1String("setPreventClose")) {
        // A missing argument converts to false, which lets the window close again.
        preventClose_ = call.arguments.toBool();
        result.success();
    } else if (m == QLatin1String("isPreventClose")) {
        result.success(preventClose_);
    } else if (m == QLatin1String("destroy")) {
        // Cleared first so that a close event on the way out is not held back by eventFilter. The
        // answer is given before the exit, which the zero timer puts off until control is back in
        // the event loop.
        preventClose_ = false;
        result.success();
        w->hide();
        // The one window is gone: the host's loop ends, and the host tears down in order.
        QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(0); });
    } else {
        result.notImplemented();
    }
}

// Unlike setFrameless, this does not show the window again after the flag change, so it suits a
// window that has not been shown yet.
void registerFramelessWindowPlugin(engine::PluginRegistrar* registrar) {
    QWidget* window = registrar->window();
    if (!window) return;
    window->setWindowFlag(Qt::FramelessWindowHint, true);
}

// A null window is accepted here: the plug-in is still created and answers its calls with an
// error.
void registerWindowManagerPlugin(engine::PluginRegistrar* registrar) {
    new WindowManagerPlugin(registrar->messenger(), registrar->window(), registrar->owner());
}

}  // namespace window_manager
