// The account-security page beside where the rail would be, over the real account services on the
// demo account, with the dialogs it opens.
#pragma once

#include "demo_account.h"
#include "pump.h"
#include "service_fakes.h"

#include "shared/common/i18n/languages.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/ui/app_common_ui.h"
#include "shared/models/manager_config.h"
#include "shared/modules/account_setting/common_account_setting_dialog.h"
#include "shared/modules/account_setting/common_account_setting_widget.h"
#include "shared/net/services/login_service.h"
#include "shared/services/logout/base_logout_handler.h"

#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <memory>

namespace accounttest {

using namespace repostest;
using CM = pb::Auth;

// Records the logouts the page asks for.
class RecordingLogout : public BaseLogoutHandler {
public:
    // The base gets null for both of its arguments; the cleanup, message and navigation steps are
    // overridden below and use neither.
    RecordingLogout() : BaseLogoutHandler(nullptr, nullptr) {}
    QList<std::pair<std::optional<LogoutReason>, LogoutType>> calls;
    QString typeName() const override { return QStringLiteral("RecordingLogout"); }

protected:
    QCoro::Task<> performPreLogoutCleanup() override { co_return; }
    QCoro::Task<> performPostLogoutCleanup() override { co_return; }
    // This step carries the reason for the logout, so it is the one that records. The type stored
    // beside it is a constant, which leaves the reason as the value worth checking.
    QCoro::Task<> showLogoutMessage(std::optional<LogoutReason> reason, bool) override {
        calls << std::pair{reason, LogoutType::deleteAccount};
        co_return;
    }
    QCoro::Task<> navigateToLogin() override { co_return; }
};

// Makes a shared_ptr that does not own its object, for registry entries whose objects belong to
// the fixture. TearDown has to remove such an entry before the object goes.
template <class T>
std::shared_ptr<T> borrowed(T* object) {
    return std::shared_ptr<T>(object, [](T*) {});
}

// Builds one window with an overlay layer and opens the account page in it on request. A test
// calls openPage when its model, config and queued replies are ready, then works through find,
// click and toastText.
class AccountPageFixture : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        demo = manager->installDemoAccount();
        app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
        // The fake clock is installed before the overlay and the page are created, so their timing
        // follows clock.advance instead of real time.
        kit::Clock::setInstance(&clock);
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        // The tests compare toasts and errors with English texts, so the language is fixed here.
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

        // The home page's window with the account panel open on its right.
        window.resize(640, 732);
        window.setAutoFillBackground(true);
        // A palette, not a style sheet: a sheet's background would cascade into every dialog.
        QPalette backdrop = window.palette();
        backdrop.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF8));
        window.setPalette(backdrop);
        // The layer is a child of the window, which owns it. The global instance is a plain
        // pointer and is reset in TearDown.
        layer = new kit::OverlayLayer(&window);
        kit::OverlayLayer::setInstance(layer);
        kit::Deps& deps = kit::Deps::instance();
        deps.put<UserModel>(borrowed(model.get()));
        deps.put<net::UserService>(borrowed(userService.get()));
        deps.put<ManagerConfig>(borrowed(&config));
        deps.put<doro::CommonUi>(std::make_shared<doro::AppCommonUi>());
        doroManager = std::make_unique<doro::DoroManager>(&store.store());
        loginService = std::make_unique<net::LoginService>(doroManager.get(), *model, *logins, client.get(), &fake,
                                                           nullptr, &config);
        deps.put<net::LoginService>(borrowed(loginService.get()));
        deps.put<AccountSecurityDialogs>(std::make_shared<CommonAccountSettingDialogs>());
        allowAll();
        // Logouts asked for through the global handler now end in the recorder instead of a real
        // sign-out.
        BaseLogoutHandler::setGlobalInstance(&logout);
        BaseLogoutHandler::resetTimes();
    }

    void TearDown() override {
        // The order runs from the outside in: dialogs, page, loading overlay, then a settle that
        // deletes them, and after that the services they used.
        layer->closeAllDialogs();
        closePage();
        doro::LoadingOverlay::hide();
        settle();
        kit::Deps& deps = kit::Deps::instance();
        deps.remove<AccountSecurityDialogs>();
        deps.remove<doro::CommonUi>();
        deps.remove<net::LoginService>();
        // Destroyed before the DoroManager, to which it holds a raw pointer.
        loginService.reset();
        doroManager.reset();
        deps.remove<ManagerConfig>();
        deps.remove<net::UserService>();
        deps.remove<UserModel>();
        BaseLogoutHandler::setGlobalInstance(nullptr);
        kit::OverlayLayer::setInstance(nullptr);
        kit::Clock::setInstance(nullptr);
        ServicesFixture::TearDown();
    }

    void allowAll() {
        pb::GlobalConfig_LoginMethods m;
        for (auto method : {CM::CREDENTIAL_USERNAME_PASSWORD, CM::CREDENTIAL_PHONE_CODE, CM::CREDENTIAL_EMAIL_CODE,
                            CM::CREDENTIAL_APPLE, CM::CREDENTIAL_GOOGLE})
            m.add_methods(method);
        config.loginMethods = std::optional<pb::GlobalConfig_LoginMethods>(m);
    }

    // Opens the page afresh and waits for the account it fetches.
    void openPage() {
        closePage();
        // Remembers the count before the page exists. With one earlier fetch the wait below needs
        // a second, so reopening a page does not pass on the fetch of the one before.
        const int fetched = manager->callCount("UserGet");
        page = new CommonAccountSettingWidget({}, &window);
        // Where the home page's side panel sits: right of the 43-px navigation rail.
        page->setGeometry(43, 0, 256, 732);
        page->mount();
        page->show();
        window.show();
        // The new page was added on top of its siblings, so the layer is raised again to keep
        // dialogs above it.
        layer->raise();
        pumpUntil([&] { return manager->callCount("UserGet") > fetched && !model->userName.value().isEmpty(); });
        settle();
    }

    void closePage() {
        // Without an open page this does nothing, so both openPage and TearDown may call it at any
        // time.
        if (!page) return;
        // The page is disposed before it is deleted, and the pointer is cleared so that a second
        // call returns early.
        page->dispose();
        delete page;
        page = nullptr;
        settle();
    }

    // Runs posted work, and deletes what was closed, so that lookups never find a closed control.
    static void settle() { dorotest::settle(30, {.deferredDeletes = true}); }

    template <class T = QWidget>
    T* find(const QString& name) {
        settle();
        return window.findChild<T*>(name);
    }

    // Clicks the control once the dialogs' entry animations are over.
    bool click(const QString& name) {
        clock.advance(400);
        QWidget* w = find(name);
        // Reports a missing control as false, so that the caller's ASSERT_TRUE fails at the line
        // of that click.
        if (!w) return false;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
        return true;
    }

    QString toastText() {
        settle();
        const auto pills = window.findChildren<doro::FeedbackToastPill*>();
        // Takes the last of several pills, the newest child, and gives an empty string when none
        // is shown.
        return pills.isEmpty() ? QString() : pills.last()->label()->text();
    }

    void clearToasts() {
        layer->hideToast();
        // Deletes the pills at once instead of waiting for them to fade, so the next toastText
        // sees only what comes later.
        for (auto* pill : window.findChildren<doro::FeedbackToastPill*>()) delete pill;
    }

    kit::FakeClock clock;
    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<net::LoginService> loginService;
    std::shared_ptr<fake::DemoAccount> demo;
    ManagerConfig config;
    RecordingLogout logout;
    // Declared after the config, clock and logout recorder, so it is destroyed before them.
    QWidget window;
    kit::OverlayLayer* layer = nullptr;
    CommonAccountSettingWidget* page = nullptr;
};

}  // namespace accounttest
