/*
 * Sets up what the MFA tests share: a fake manager with demo accounts, real login and user
 * services, English texts and a small window with an overlay layer. MfaFixture adds these to
 * ServicesFixture and registers the services in the process-wide kit::Deps, where the views look
 * them up. The registry holds non-owning pointers, so TearDown removes the entries before it
 * destroys the objects. The free helpers pump the Qt event loop, since much of the work finishes
 * there.
 */
#pragma once

#include "mfa_flows.h"
#include "pump.h"
#include "service_fakes.h"

#include "shared/base/common_ui.h"
#include "shared/common/auth/login_methods_cache_storage.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/ui/app_common_ui.h"
#include "shared/models/manager_config.h"

#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace mfatest {

using namespace repostest;

class EnglishLanguage : public net::LanguageInfo {
public:
    QString setting() const override { return QStringLiteral("en"); }
    bool appIsChinese() const override { return false; }
    QString deviceLanguage() const override { return QStringLiteral("en"); }
    // Follows the global locale, so after setLanguage("zh") the texts change while setting() still
    // answers "en".
    QString translate(const QString& key) const override { return kit::tr(key); }
};

// A dial-code picker as the sign-in screens register it: reports its selection after its first
// frame, and a pick when clicked.
class LabelPicker : public doro::CountryCodePickerFactory {
public:
    int created = 0;
    QWidget* createPicker(const doro::CountryCodePickerParams& p) override {
        ++created;
        // Created without a parent, so the caller has to place it in a widget that owns it. With
        // no selection the text is +86, whatever country is reported below.
        auto* label = new QLabel(p.selectedCountryCode ? p.selectedCountryCode->phoneCode : QStringLiteral("+86"));
        label->setObjectName(p.semanticIdentifier);
        label->setFixedWidth(48);
        label->setAlignment(Qt::AlignCenter);
        std::optional<CountryCodeEntity> entry = p.selectedCountryCode;
        // A given selection wins, then the first country in the list; with neither, nothing is
        // reported.
        if (!entry && !p.countryCodes.isEmpty()) entry = p.countryCodes[0];
        // Copied out of p, because the reference may be gone when the timer fires.
        auto report = p.onCountryChanged;
        // The label is the timer's context object, so deleting it first cancels the report.
        QTimer::singleShot(0, label, [report, entry] {
            if (report && entry) report(*entry);
        });
        return label;
    }
};

// Deferred deletes are included, so widgets released with deleteLater are really gone afterwards.
inline void settle() { dorotest::settle(20, {.deferredDeletes = true}); }

template <class F>
bool eventually(F done) {
    // Runs the event loop until the condition holds or 15 seconds pass. The condition is evaluated
    // repeatedly, and once more for the return value, so it must be free of side effects. The
    // short sleep gives other threads time to work.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

inline QString outDir() {
    // With the variable unset the path is relative, so the folder appears under the working
    // directory. An existing folder is kept.
    const QString dir = QDir(qEnvironmentVariable("DORO_TEST_OUTPUT_DIR")).filePath(QStringLiteral("mfa"));
    QDir().mkpath(dir);
    return dir;
}

template <class T>
std::shared_ptr<T> unowned(T* object) {
    // The empty deleter leaves ownership with the caller, so the object must outlive every copy of
    // the pointer.
    return std::shared_ptr<T>(object, [](T*) {});
}

// The demo manager with its MFA accounts, the real login and user services registered where the
// MFA views find them, English texts and a window with the overlay layer.
class MfaFixture : public ServicesFixture {
protected:
    void SetUp() override {
        // The base comes first, as everything below uses its store, manager, model and client.
        ServicesFixture::SetUp();
        doro::KvStore::setInstance(&store.store());
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        demo = manager->installDemoAccount();
        mfa = manager->mfaFlows();
        doroManager = std::make_unique<doro::DoroManager>(&store.store());
        // Joined before the login service is built; a failure here ends SetUp at once.
        ASSERT_TRUE(QCoro::waitFor(doroManager->joinManager(QString::fromStdString(manager->address()))));
        ManagerConfigDependencies deps;
        // Asks for the address on each call, so config depends on doroManager staying alive.
        deps.currentManagerAddress = [this] { return doroManager->address(); };
        config = std::make_unique<ManagerConfig>(deps);
        login = std::make_unique<net::LoginService>(doroManager.get(), *model, *logins, client.get(), &language,
                                                    &dialog, config.get());
        kit::Deps& d = kit::Deps::instance();
        d.put<net::LoginService>(unowned(login.get()));
        d.put<UserModel>(unowned(model.get()));
        d.put<net::UserService>(unowned(userService.get()));
        d.put<net::LanguageInfo>(unowned<net::LanguageInfo>(&language));
        // This registration is not undone in TearDown, so a later test in the same process finds
        // it already there.
        if (!d.isRegistered<doro::CommonUi>()) doro::installCommonUi();

        host.resize(384, 732);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(24, 16, 24, 16);
        layer = new kit::OverlayLayer(&host);
        kit::OverlayLayer::setInstance(layer);
        host.show();
    }

    void TearDown() override {
        // Dialogs are closed and their deletions run while the services still exist, since a
        // closing view may use them.
        layer->closeAllDialogs();
        kit::OverlayLayer::setInstance(nullptr);
        settle();
        kit::Deps& d = kit::Deps::instance();
        d.remove<net::LoginService>();
        d.remove<UserModel>();
        d.remove<net::UserService>();
        d.remove<net::LanguageInfo>();
        // Users go before what they use: login points to config and doroManager, and config reads
        // doroManager.
        login.reset();
        config.reset();
        doroManager.reset();
        doro::KvStore::setInstance(nullptr);
        ServicesFixture::TearDown();
    }

    // The flow result after the first factor of `user` (demo password).
    pb::Auth_FlowResult signIn(const QString& user) {
        // The first step yields the flow token that the password step needs. Failures are recorded
        // with EXPECT, because ASSERT cannot leave a function that returns a value; the caller
        // then gets an empty result.
        auto init = QCoro::waitFor(login->flowInit(pb::Auth::CREDENTIAL_USERNAME_PASSWORD, user));
        EXPECT_TRUE(init.isSuccess);
        if (!init.isSuccess) return {};
        auto verified = QCoro::waitFor(login->flowVerify(QString::fromStdString(init.data->flow_token()),
                                                         QString::fromLatin1(FakeManager::kDemoPassword)));
        EXPECT_TRUE(verified.isSuccess);
        return verified.data.value_or(pb::Auth_FlowResult{});
    }

    // The code an authenticator app shows now for the base32 secret.
    static QString totpNow(const std::string& base32) {
        // Uses the system time and not a fake clock, so the code should be submitted right away.
        // The secret must be valid base32, as the decoded value is dereferenced directly.
        return QString::fromStdString(fake::totpCode(*fake::base32Decode(base32), std::time(nullptr)));
    }

    static void setLanguage(const QString& lang) {
        // Only "zh" selects Chinese; any other value gives English. SetUp puts English back for
        // the next test.
        kit::Translations::instance().setLocale(lang == QLatin1String("zh")
                                                    ? QLocale(QLocale::Chinese, QLocale::China)
                                                    : QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Declared before login, which keeps a pointer to it and to the dialog.
    EnglishLanguage language;
    FakeTestCodeDialog dialog;
    std::shared_ptr<fake::DemoAccount> demo;
    std::shared_ptr<fake::MfaFlows> mfa;
    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<ManagerConfig> config;
    std::unique_ptr<net::LoginService> login;
    QWidget host;
    // A child of host, which deletes it.
    kit::OverlayLayer* layer = nullptr;
};

}  // namespace mfatest
