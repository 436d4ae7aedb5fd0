#include "vexa_components/vexa/core/transient_surface_controller.h"

#include <QWidget>

namespace vexa {

QList<SurfaceDismissAction>& MTransientSurfaceController::dismissers() {
    static QList<SurfaceDismissAction> members;
    return members;
}

void MTransientSurfaceController::registerSurface(const SurfaceDismissAction& action) {
    // A snapshot: dismiss actions may unregister themselves while this loop runs.
    const QList<SurfaceDismissAction> snapshot = dismissers();
    for (const SurfaceDismissAction& member : snapshot) {
        if (member.key != action.key && member.dismiss) member.dismiss();
    }
    if (!isRegistered(action.key)) dismissers().append(action);
}

void MTransientSurfaceController::unregisterSurface(const void* key) {
    auto& members = dismissers();
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (members.at(i).key == key) {
            members.removeAt(i);
            return;
        }
    }
}

bool MTransientSurfaceController::canOpen(const QWidget* context) {
    const SurfaceRouteScope* route = nullptr;
    const SurfaceDrawerScope* drawer = nullptr;
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (!route) route = dynamic_cast<const SurfaceRouteScope*>(w);
        if (!drawer) drawer = dynamic_cast<const SurfaceDrawerScope*>(w);
    }
    if (route && !route->isCurrentRoute()) return false;
    if (drawer && (drawer->isDrawerOpen() || drawer->isEndDrawerOpen())) return false;
    return true;
}

int MTransientSurfaceController::registeredCount() { return static_cast<int>(dismissers().size()); }

bool MTransientSurfaceController::isRegistered(const void* key) {
    for (const SurfaceDismissAction& member : dismissers()) {
        if (member.key == key) return true;
    }
    return false;
}

}  // namespace vexa
