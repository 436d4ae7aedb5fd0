/*
 * Holds the app's route table, which pairs each path with a function that makes a new page widget
 * and with a transition. The gallery and home builders read the registry when they run, not when
 * the table is built, so services registered in between are still found.
 */
#include "doro/common/routes/app_pages.h"

#include "doro/common/routes/registered_home_panels.h"
#include "doro/pages/desktop_home_page.h"
#include "doro/pages/desktop_route_pages.h"
#include "shared/common/debug/dialog_gallery_page.h"

#include "kit/deps.h"

namespace doro {

namespace {

// The desktop pages in their frame; "/test" is the dialog gallery's page.
QWidget* desktopSplashPage(const QVariant&) { return new DesktopSplashPage; }
QWidget* dialogGalleryPage(const QVariant&) {
    kit::Deps& deps = kit::Deps::instance();
    // Both helpers are optional: the page gets whatever is registered now, possibly null.
    return new DialogGalleryPage(
        {deps.tryFind<SubscriptionPayDialogFactory>(), deps.tryFind<PasskeyDeleteGuidePresenter>()});
}
QWidget* desktopLoginPage(const QVariant&) { return new DesktopLoginPage; }
QWidget* desktopHomePage(const QVariant&) {
    HomeServices services = HomeServices::fromDeps(kit::Deps::instance());
    // Set after fromDeps(), so the home page gets the registry-backed panels whatever that call
    // filled in.
    services.panels = std::make_shared<RegisteredHomePanels>(kit::Deps::instance());
    return new DesktopHomePage(services);
}
QWidget* desktopConfigManagerPage(const QVariant&) { return new DesktopConfigManagerPage; }
QWidget* desktopForcedMfaPage(const QVariant& argument) { return new DesktopForcedMfaPage(argument); }

}  // namespace

const QString AppPages::initial = QStringLiteral("/splash");

const QList<kit::RoutePage>& AppPages::routes() {
    // Built on the first call and kept for the process, so the returned reference stays valid. The
    // logout service has its own "/login" literal, which must stay equal to the path here.
    static const QList<kit::RoutePage> routes{
        {QStringLiteral("/splash"), desktopSplashPage, kit::Transition::Default},
        {QStringLiteral("/test"), dialogGalleryPage, kit::Transition::Default},
        {QStringLiteral("/login"), desktopLoginPage, kit::Transition::Default},
        {QStringLiteral("/home"), desktopHomePage, kit::Transition::Default},
        {QStringLiteral("/config_manager"), desktopConfigManagerPage, kit::Transition::None},
        {QStringLiteral("/mfa"), desktopForcedMfaPage, kit::Transition::None},
    };
    return routes;
}

}  // namespace doro
