/*
 * Keeps one process-wide list of dismiss actions, keyed by owner, and decides whether a new
 * surface may open. Registering a surface first runs the dismiss actions of the others and then
 * adds the newcomer. canOpen() is a separate question that reads the widget tree and the overlay
 * layer but never the list, so callers have to ask it before they register.
 */
#include "vexa_components/vexa/core/transient_surface_controller.h"

#include "kit/overlay.h"

#include <QStackedWidget>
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
    // A key already in the list keeps its first action; the one passed in now is not stored.
    if (!isRegistered(action.key)) dismissers().append(action);
}

// Removing the first match is enough because registerSurface() never adds a key twice. An unknown
// key changes nothing.
void MTransientSurfaceController::unregisterSurface(const void* key) {
    auto& members = dismissers();
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (members.at(i).key == key) {
            members.removeAt(i);
            return;
        }
    }
}

namespace {

bool inside(const QWidget* ancestor, const QWidget* w) {
    return ancestor && (ancestor == w || ancestor->isAncestorOf(w));
}

// Whether the route (page or dialog) holding `context` is the current, topmost one; true when the
// context lies in no route.
bool routeIsCurrent(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        // The nearest enclosing scope decides alone; outer scopes and the checks below are
        // skipped.
        if (const auto* scope = dynamic_cast<const SurfaceRouteScope*>(w)) return scope->isCurrentRoute();
    }
    const kit::OverlayLayer* layer = kit::OverlayLayer::instance();
    // The shared layer may belong to another window, whose dialogs do not cover this context.
    if (layer && layer->window() != context->window()) layer = nullptr;
    if (layer && layer->isAncestorOf(context)) {
        // Inside the overlay: a dialog counts as current only when it is the topmost one.
        const QWidget* top = layer->topDialogContent();
        if (top && inside(top, context)) return true;
        const QWidget* topBarrier = top ? top->parentWidget() : nullptr;
        for (const QWidget* w = context; w && w != layer; w = w->parentWidget()) {
            // At the layer's direct child holding the context: it counts if it is the parent of
            // the top dialog's content, or if no dialog is open.
            if (w->parentWidget() == layer) return w == topBarrier || !layer->isDialogOpen();
        }
        return true;
    }
    bool inPage = false;
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget());
        if (!stack) continue;
        // Stacks may be nested, and each one on the way up must be showing the branch that holds
        // the context.
        if (stack->currentWidget() != w) return false;
        inPage = true;
    }
    // A page under an open dialog is covered.
    if (inPage && layer && layer->isDialogOpen()) return false;
    return true;
}

}  // namespace

bool MTransientSurfaceController::canOpen(const QWidget* context) {
    if (!context) return true;
    if (!routeIsCurrent(context)) return false;
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        // Only the nearest scaffold with drawers is asked; either open drawer blocks the surface.
        if (const auto* drawer = dynamic_cast<const SurfaceDrawerScope*>(w))
            return !drawer->isDrawerOpen() && !drawer->isEndDrawerOpen();
    }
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
