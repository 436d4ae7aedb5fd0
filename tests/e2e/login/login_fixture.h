/*
 * Builds a complete sign-in stack for tests: a fake manager with the demo account, the config and
 * login services over it, and a controller whose UI actions are recorded instead of shown. SetUp
 * creates the objects in dependency order and TearDown releases them in reverse, because the later
 * ones are given raw pointers to the earlier ones. Tests drive the controller and read the
 * recorded list back through the filters for toasts and navigations. The translation locale, the
 * static controller flags and the Config singleton outlive a test, so SetUp puts them back to
 * known values.
 */
#pragma once

#include "demo_account.h"
#include "service_fakes.h"

#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/auth/login_methods_cache_storage.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/manager_config.h"
#include "shared/modules/login/common_login_controller.h"
#include "shared/net/check_version_compatibility.h"
#include "shared/net/repositories/config_mapping.h"

#include "kit/translations.h"

#include <QList>
#include <QVariant>

#include <memory>

namespace logintest {

using namespace repostest;
using doro::UiActionType;

// One UI action as the screen would get it.
struct Action {
    UiActionType type;
    QVariant data1, data2, data3;
};

// The language the texts are shown in now (English unless a test switches to Chinese), as the
// app's follows its own setting.
class ShownLanguage : public net::LanguageInfo {
public:
    QString setting() const override { return chinese() ? QStringLiteral("zh") : QStringLiteral("en"); }
    bool appIsChinese() const override { return chinese(); }
    QString deviceLanguage() const override { return setting(); }
    QString translate(const QString& key) const override { return kit::tr(key); }

private:
    // Asks for the locale at each call, so a switch in the middle of a test shows at the next
    // query. With no locale set the answer is English.
    static bool chinese() {
        const auto locale = kit::Translations::instance().locale();
        return locale && locale->language() == QLocale::Chinese;
    }
};

// A sign-in controller over the real services, a joined fake manager serving the demo account,
// English texts and the UI actions it raised.
class LoginFixture : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // These flags are static and would otherwise carry an agreement or a pending reconnect
        // from one test into the next in the same process.
        doro::CommonLoginController::agreedInProcess = false;
        doro::CommonLoginController::reconnectBeforeNextAction = false;
        Config::instance().newLoginMethodResp = Config::defaultLoginMethods();
        Config::instance().newLoginTabsText.update([](QList<QString>& l) { l = {"email", "phone"}; });

        demo = manager->installDemoAccount();
        doroManager = std::make_unique<doro::DoroManager>(&store.store());
        // A failed join returns from SetUp here, which leaves config, login and controller null.
        ASSERT_TRUE(QCoro::waitFor(doroManager->joinManager(address())));
        ManagerConfigDependencies deps;
        // The address is read when config asks for it, not when the lambda is made, so it follows
        // the manager joined at that moment.
        deps.currentManagerAddress = [this] { return doroManager->address(); };
        deps.readLoginMethodsCache = [](const QString& a) { return LoginMethodsCacheStorage::read(a); };
        deps.writeLoginMethodsCache = [](const QString& a, const GlobalConfig_LoginMethods& m) {
            LoginMethodsCacheStorage::write(a, m);
        };
        config = std::make_unique<ManagerConfig>(deps);
        login = std::make_unique<net::LoginService>(doroManager.get(), *model, *logins, client.get(), &language,
                                                    &dialog, config.get());
        controller = make();
    }
    void TearDown() override {
        // The controller goes first since it was handed raw pointers to the services released
        // below it.
        controller.reset();
        login.reset();
        config.reset();
        doroManager.reset();
        ServicesFixture::TearDown();
    }

    // Makes a controller over the fixture's services. Tests may call it again with another config,
    // but its actions land in the same `actions` list as those of the first. An action type
    // missing from the list below is not recorded, so of() would find nothing for it.
    std::unique_ptr<doro::CommonLoginController> make(doro::CommonLoginConfig c = {}) {
        doro::CommonLoginServices s;
        s.login = login.get();
        s.user = userService.get();
        s.manager = doroManager.get();
        s.client = client.get();
        s.config = config.get();
        s.model = model.get();
        s.language = &language;
        auto made = std::make_unique<doro::CommonLoginController>(s, c);
        for (UiActionType type :
             {UiActionType::commonLoading, UiActionType::commonShowToast, UiActionType::commonNavigate,
              UiActionType::commonSetState, UiActionType::loginShowPrivacyDialog, UiActionType::loginManagerChange,
              UiActionType::loginExitCodeInput, UiActionType::loginRequestGoogleSignIn,
              UiActionType::loginRequestAppleSignIn, UiActionType::loginShowCancelableLoading}) {
            made->uiActionBus.on(
                type,
                [this, type](const QVariant& a, const QVariant& b, const QVariant& c) {
                    // `type` is captured by value, as this handler runs long after the loop
                    // variable is gone.
                    actions.append({type, a, b, c});
                },
                this);
        }
        made->countdown = &countdown;
        return made;
    }

    QString address() const { return QString::fromStdString(manager->address()); }

    // Returns copies in the order they were raised, counted from SetUp on, because the fixture
    // does not clear the list between steps.
    QList<Action> of(UiActionType type) const {
        QList<Action> out;
        for (const Action& a : actions)
            if (a.type == type) out << a;
        return out;
    }
    QStringList toasts() const {
        QStringList out;
        for (const Action& a : of(UiActionType::commonShowToast)) out << a.data1.toString();
        return out;
    }
    QStringList navigations() const {
        QStringList out;
        for (const Action& a : of(UiActionType::commonNavigate)) out << a.data1.toString();
        return out;
    }

    // Selects the tab `key` of the current tab list.
    void selectTab(const QString& key) {
        // A key that is not in the tab list gives index -1. The assert then checks that the
        // controller really sees the wanted tab; its failure leaves this helper, not the calling
        // test.
        controller->tabIndex = int(Config::instance().newLoginTabsText().indexOf(key));
        ASSERT_EQ(controller->currentTabKey(), key);
    }

    ShownLanguage language;
    FakeTestCodeDialog dialog;
    CountDownTimerManager countdown;
    std::shared_ptr<fake::DemoAccount> demo;
    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<ManagerConfig> config;
    std::unique_ptr<net::LoginService> login;
    std::unique_ptr<doro::CommonLoginController> controller;
    QList<Action> actions;
};

// Goes through the protobuf message and the app's own conversion, so a test gets the same shape as
// from a manager's answer.
inline GlobalConfig_LoginMethods methodsOf(std::initializer_list<pb::Auth::CredentialMethod> list, bool self = false) {
    pb::GlobalConfig_LoginMethods m;
    m.set_self_registration(self);
    for (auto x : list) m.add_methods(x);
    return net::toLoginMethods(m);
}

}  // namespace logintest
