#pragma once

#include "doro/main/root_view_services.h"

#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace doro {

// The window's fixed sizes in logical pixels.
struct WindowSize {
    static constexpr double systemHeight = 732;
    static constexpr double narrowWidth = 384;
    static constexpr double wideWidth = 640;
    static QSizeF narrow() { return {narrowWidth, systemHeight}; }
    static QSizeF wide() { return {wideWidth, systemHeight}; }
};

// "384.0x732.0".
QString formatWindowSize(QSizeF size);

// Sizing of the one frameless window through the process-wide WindowManager. Every step returns
// once the window manager has answered; without a window manager each throws WindowManagerError.
class WindowSizeUtil {
public:
    WindowSizeUtil() = delete;

    // Hands the window options (size = minimum = maximum = width x height, transparent, in the
    // task bar, title "DORO", no title bar) to the window manager; once it is ready: frameless,
    // show, focus, each awaited, then setWindowSize not awaited. Returns before the window is ready.
    static void init(double height, double width);
    static QCoro::Task<> setWindowSize(QSizeF size);
    static QCoro::Task<> updateMinSize(QSizeF size);
    static QCoro::Task<> updateMaxSize(QSizeF size);

    // Wide: minimum, maximum, size. Narrow: maximum, minimum, size. Each step awaited, so that
    // minimum = maximum = size afterwards.
    static QCoro::Task<> toWide();
    static QCoro::Task<> toNarrow();

    // `child` inside the window's rounded, bordered frame; returns the frame (which owns `child`).
    static QWidget* applyWindowBorder(QWidget* child);
};

// The root view's page wrapper, registered under WindowBorder.
class AppWindowBorder final : public WindowBorder {
public:
    QWidget* applyWindowBorder(QWidget* page) override { return WindowSizeUtil::applyWindowBorder(page); }
};

}  // namespace doro
