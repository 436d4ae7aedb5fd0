#pragma once

#include <QList>

#include <functional>

QT_FORWARD_DECLARE_CLASS(QWidget)

namespace vexa {

// A widget that knows whether its route is current; without one, the navigator pages (pages of a
// stacked widget) and the dialogs of the overlay layer decide.
class SurfaceRouteScope {
public:
    virtual ~SurfaceRouteScope() = default;
    // Whether this route is the current, topmost one.
    virtual bool isCurrentRoute() const = 0;
};

// Implemented by a page scaffold that has side drawers.
class SurfaceDrawerScope {
public:
    virtual ~SurfaceDrawerScope() = default;
    virtual bool isDrawerOpen() const = 0;
    virtual bool isEndDrawerOpen() const = 0;
};

// A dismiss action of one surface owner. Two actions are the same member when their keys are
// equal, however often the owner hands its action in.
struct SurfaceDismissAction {
    const void* key = nullptr;
    std::function<void()> dismiss;
};

// Keeps at most one transient surface (a dropdown menu in the overlay) open in the app.
class MTransientSurfaceController {
public:
    MTransientSurfaceController() = delete;

    // Closes every other registered surface, then registers this one.
    static void registerSurface(const SurfaceDismissAction& action);
    static void unregisterSurface(const void* key);
    // Whether a surface may open from `context`: not from a route that is covered, and not while
    // the enclosing scaffold shows a drawer.
    static bool canOpen(const QWidget* context);

    static int registeredCount();
    static bool isRegistered(const void* key);

private:
    static QList<SurfaceDismissAction>& dismissers();
};

}  // namespace vexa
