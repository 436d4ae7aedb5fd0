// The account-security page beside the rail and each of its dialogs, over the demo account.
#include "demo_account.h"
#include "service_fakes.h"
#include "shots.h"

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

#include <QLineEdit>
#include <QTest>

using namespace repostest;
using CM = pb::Auth;

namespace {

class QuietLogout : public BaseLogoutHandler {
public:
    QuietLogout() : BaseLogoutHandler(nullptr, nullptr) {}
    QString typeName() const override { return QStringLiteral("QuietLogout"); }

protected:
    QCoro::Task<> performPreLogoutCleanup() override { co_return; }
    QCoro::Task<> performPostLogoutCleanup() override { co_return; }
    QCoro::Task<> showLogoutMessage(std::optional<LogoutReason>, bool) override { co_return; }
    QCoro::Task<> navigateToLogin() override { co_return; }
};

template <class T>
std::shared_ptr<T> borrowed(T* object) {
    return std::shared_ptr<T>(object, [](T*) {});
}

class AccountScreens : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        demo = manager->installDemoAccount();
        app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
        kit::Clock::setInstance(&clock);
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        screens::setLanguage(QStringLiteral("en"));
        window.resize(640, 732);
        window.setAutoFillBackground(true);
        window.setStyleSheet(QStringLiteral("background: #F5F6F8;"));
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
        pb::GlobalConfig_LoginMethods m;
        for (auto method : {CM::CREDENTIAL_USERNAME_PASSWORD, CM::CREDENTIAL_PHONE_CODE, CM::CREDENTIAL_EMAIL_CODE,
                            CM::CREDENTIAL_APPLE, CM::CREDENTIAL_GOOGLE})
            m.add_methods(method);
        config.loginMethods = std::optional<pb::GlobalConfig_LoginMethods>(m);
        BaseLogoutHandler::setGlobalInstance(&logout);
        BaseLogoutHandler::resetTimes();
    }

    void TearDown() override {
        layer->closeAllDialogs();
        closePage();
        doro::LoadingOverlay::hide();
        settle();
        kit::Deps& deps = kit::Deps::instance();
        deps.remove<AccountSecurityDialogs>();
        deps.remove<doro::CommonUi>();
        deps.remove<net::LoginService>();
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

    void openPage() {
        closePage();
        const int fetched = manager->callCount("UserGet");
        page = new CommonAccountSettingWidget({}, &window);
        page->setGeometry(43, 0, 256, 732);
        page->mount();
        page->show();
        window.show();
        layer->raise();
        pumpUntil([&] { return manager->callCount("UserGet") > fetched && !model->userName.value().isEmpty(); });
        settle();
    }
    void closePage() {
        if (!page) return;
        page->dispose();
        delete page;
        page = nullptr;
        settle();
    }
    static void settle() { screens::settle(30); }

    QWidget* find(const QString& name) {
        settle();
        return window.findChild<QWidget*>(name);
    }
    void click(const QString& name) {
        clock.advance(400);
        QWidget* w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    static QLineEdit* lineIn(QWidget* w) {
        if (!w) return nullptr;
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
        return w->findChild<QLineEdit*>();
    }
    void clearToasts() {
        layer->hideToast();
        for (auto* pill : window.findChildren<doro::FeedbackToastPill*>()) delete pill;
    }
    void shot(const QString& name) {
        clock.advance(1000);
        EXPECT_TRUE(screens::render(&window, QStringLiteral("account"), name)) << name.toStdString();
    }
    // Opens a dialog by its entry, renders it and closes it again.
    void dialog(const QString& entry, const QString& name) {
        click(entry);
        shot(name);
        layer->closeAllDialogs();
        clock.advance(1000);
        settle();
        clearToasts();
    }

    kit::FakeClock clock;
    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<net::LoginService> loginService;
    std::shared_ptr<fake::DemoAccount> demo;
    ManagerConfig config;
    QuietLogout logout;
    QWidget window;
    kit::OverlayLayer* layer = nullptr;
    CommonAccountSettingWidget* page = nullptr;
};

TEST_F(AccountScreens, ThePageAndItsDialogs) {
    openPage();
    shot(QStringLiteral("page_bound"));
    dialog(QStringLiteral("account.mfa.switch"), QStringLiteral("dialog_mfa_enable"));
    dialog(QStringLiteral("account.phone.unbind.entry"), QStringLiteral("dialog_unbind_confirm"));
    dialog(QStringLiteral("account.password.change.entry.action"), QStringLiteral("dialog_password_change"));
    dialog(QStringLiteral("account.totp.bind.entry"), QStringLiteral("dialog_bind_totp"));
    demo->setHasSubscription(true);
    click(QStringLiteral("account.deactivate.entry"));
    clock.advance(10'000);
    shot(QStringLiteral("dialog_deletion"));
    layer->closeAllDialogs();
    clock.advance(1000);
    settle();

    click(QStringLiteral("account.username.edit"));
    QLineEdit* field = lineIn(find(QStringLiteral("account.username.input")));
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("erin_2"));
    shot(QStringLiteral("page_rename_editing"));
    closePage();

    // An account without e-mail and phone: the bind dialogs.
    manager->queueReply("UserGet", FakeManager::Reply::ok([&] {
                            auto u = std::make_shared<pb::User::Info>(demo->user());
                            u->clear_email();
                            u->clear_phone();
                            return u;
                        }()));
    model->mfaMethods = MfaMethods{};
    openPage();
    shot(QStringLiteral("page_unbound"));
    click(QStringLiteral("account.email.bind.entry"));
    QTest::keyClicks(lineIn(find(QStringLiteral("account.email.input"))), QStringLiteral("erin@example.com"));
    shot(QStringLiteral("dialog_bind_email"));
    layer->closeAllDialogs();
    clock.advance(1000);
    settle();
    click(QStringLiteral("account.phone.bind.entry"));
    QTest::keyClicks(lineIn(find(QStringLiteral("account.phone.input"))), QStringLiteral("13800138000"));
    shot(QStringLiteral("dialog_bind_phone"));
    layer->closeAllDialogs();
    clock.advance(1000);
    settle();
    click(QStringLiteral("account.google.bind.entry"));
    shot(QStringLiteral("dialog_bind_waiting"));
    click(QStringLiteral("account.bind.waiting.cancel"));
    for (auto& pending : google.pending) pending.complete(std::optional<net::GoogleSignInAccount>());
    settle();
}

}  // namespace
