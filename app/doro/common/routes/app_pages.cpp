#include "doro/common/routes/app_pages.h"

#include "doro/common/routes/pending_page.h"
#include "shared/common/debug/dialog_gallery_page.h"

namespace doro {

PendingPage::PendingPage(const QString& automationId, QWidget* parent) : BaseView(parent) {
    setObjectName(automationId);
    setAccessibleName(automationId);
}

namespace {

// Each route shows an empty page carrying its automation id.
QWidget* desktopSplashPage(const QVariant&) { return new PendingPage(QStringLiteral("page.splash")); }
QWidget* dialogGalleryPage(const QVariant&) { return new DialogGalleryPage; }
QWidget* desktopLoginPage(const QVariant&) { return new PendingPage(QStringLiteral("page.login")); }
QWidget* desktopHomePage(const QVariant&) { return new PendingPage(QStringLiteral("page.home")); }
QWidget* desktopConfigManagerPage(const QVariant&) { return new PendingPage(QStringLiteral("page.config_manager")); }
QWidget* desktopForcedMfaPage(const QVariant&) { return new PendingPage(QStringLiteral("page.mfa")); }

}  // namespace

const QString AppPages::initial = QStringLiteral("/splash");

const QList<kit::RoutePage>& AppPages::routes() {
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

RouteObservers* AppPages::observer() {
    static RouteObservers* observer = new RouteObservers;  // lives for the process
    return observer;
}

}  // namespace doro
