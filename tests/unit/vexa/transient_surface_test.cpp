/*
 * Tests the static controller that lets one transient surface, such as a menu, be open at a time.
 * A surface registers an owner and a dismiss callback, and registering another owner dismisses the
 * earlier one. canOpen() decides from a widget's surroundings whether a surface may open: its
 * route, drawers, stacked page and dialogs. The registration state is shared by the whole process,
 * so a test must unregister what it registered.
 */
#include "vexa_components/vexa/core/transient_surface_controller.h"

#include <gtest/gtest.h>

#include "kit/overlay.h"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QWidget>

using namespace vexa;

namespace {

// A page whose route state is switched by hand. The controller gets from a nested field to it
// through the parent chain.
class RoutePage : public QWidget, public SurfaceRouteScope {
public:
    bool current = true;
    bool isCurrentRoute() const override { return current; }
};

class Scaffold : public QWidget, public SurfaceDrawerScope {
public:
    bool drawer = false;
    bool endDrawer = false;
    bool isDrawerOpen() const override { return drawer; }
    bool isEndDrawerOpen() const override { return endDrawer; }
};

// A surface that counts its dismissals. Its own address is the registration key and is captured by
// the callback, so it must stay in place while registered.
struct Menu {
    int dismissed = 0;
    SurfaceDismissAction action() {
        return {this, [this] {
                    ++dismissed;
                    MTransientSurfaceController::unregisterSurface(this);
                }};
    }
};

}  // namespace

// Registering the same owner twice keeps one entry and dismisses nothing. Unregistering an unknown
// owner has no effect.
TEST(TransientSurfaces, KeepsOneSurfaceOpen) {
    Menu a, b;
    MTransientSurfaceController::registerSurface(a.action());
    MTransientSurfaceController::registerSurface(a.action());
    EXPECT_EQ(a.dismissed, 0);
    EXPECT_EQ(MTransientSurfaceController::registeredCount(), 1);
    // A's dismiss action unregisters itself while the loop runs.
    MTransientSurfaceController::registerSurface(b.action());
    EXPECT_EQ(a.dismissed, 1);
    EXPECT_EQ(MTransientSurfaceController::registeredCount(), 1);
    EXPECT_TRUE(MTransientSurfaceController::isRegistered(&b));
    Menu never;
    MTransientSurfaceController::unregisterSurface(&never);
    EXPECT_EQ(MTransientSurfaceController::registeredCount(), 1);
    // Unregistering does not call the dismiss action, so b's counter stays 0. It also removes the
    // pointer to b before b goes out of scope.
    MTransientSurfaceController::unregisterSurface(&b);
    EXPECT_EQ(MTransientSurfaceController::registeredCount(), 0);
    EXPECT_EQ(b.dismissed, 0);
}

// With no scope above it, or no widget at all, opening is allowed. Each state is reset before the
// next is set, so a refusal has a single cause.
TEST(TransientSurfaces, OpensOnlyFromTheCurrentRouteWithoutDrawers) {
    QWidget bare;
    EXPECT_TRUE(MTransientSurfaceController::canOpen(&bare));
    EXPECT_TRUE(MTransientSurfaceController::canOpen(nullptr));

    RoutePage page;
    auto* scaffold = new Scaffold;
    scaffold->setParent(&page);
    auto* field = new QWidget(scaffold);
    EXPECT_TRUE(MTransientSurfaceController::canOpen(field));
    page.current = false;  // a dialog covers the page
    EXPECT_FALSE(MTransientSurfaceController::canOpen(field));
    page.current = true;
    scaffold->drawer = true;
    EXPECT_FALSE(MTransientSurfaceController::canOpen(field));
    scaffold->drawer = false;
    scaffold->endDrawer = true;
    EXPECT_FALSE(MTransientSurfaceController::canOpen(field));
    scaffold->endDrawer = false;
    EXPECT_TRUE(MTransientSurfaceController::canOpen(field));
}

// Just the topmost layer may open surfaces: the current stack page at first, then the newest
// dialog, which blocks the dialog beneath it as well.
TEST(TransientSurfaces, PagesUnderADialogCannotOpenSurfaces) {
    QWidget window;
    window.resize(384, 732);
    auto* stack = new QStackedWidget(&window);
    auto* below = new QWidget;
    auto* top = new QWidget;
    stack->addWidget(below);
    stack->addWidget(top);
    stack->setCurrentWidget(top);
    auto* fieldBelow = new QWidget(below);
    auto* fieldTop = new QWidget(top);
    auto* layer = new kit::OverlayLayer(&window);
    kit::OverlayLayer::setInstance(layer);
    window.show();

    EXPECT_FALSE(MTransientSurfaceController::canOpen(fieldBelow));  // a page covered by another page
    EXPECT_TRUE(MTransientSurfaceController::canOpen(fieldTop));

    auto* first = new QWidget;
    auto* inFirst = new QWidget(first);
    layer->openDialog(first);
    EXPECT_FALSE(MTransientSurfaceController::canOpen(fieldTop));
    EXPECT_TRUE(MTransientSurfaceController::canOpen(inFirst));
    auto* second = new QWidget;
    layer->openDialog(second);
    EXPECT_FALSE(MTransientSurfaceController::canOpen(inFirst));
    EXPECT_TRUE(MTransientSurfaceController::canOpen(second));
    layer->closeAllDialogs();
    // Runs pending events after the close, before the page is expected to be free again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(MTransientSurfaceController::canOpen(fieldTop));
    // The window owns the layer and deletes it at the end of the test, so the global pointer is
    // cleared first.
    kit::OverlayLayer::setInstance(nullptr);
}
