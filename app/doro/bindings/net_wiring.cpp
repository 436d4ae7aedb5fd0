/*
 * Connects the manager client's interfaces to the app's models, storage, dialogs and logout. The
 * calls have a fixed order: managerConfigDependencies() supplies what ManagerConfig is built from,
 * registerNetServices() then needs that ManagerConfig and the UserModel, and the GrpcClient is
 * made over the registered services. Objects that come later, such as the client and the logout
 * service, are therefore looked up at the time of use or attached through a seam. The adapters
 * hold raw pointers to the models, which must outlive them.
 */
#include "doro/bindings/net_wiring.h"

#include "shared/common/auth/login_methods_cache_storage.h"

#include "shared/base/external_url.h"
#include "shared/common/manager/connection_history_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/widgets/notice_dialogs.h"
#include "shared/models/device_model.h"
#include "shared/models/user_model.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/modules/login/common_login_controller.h"
#include "shared/modules/mfa_forced/mfa_gatekeeper.h"
#include "shared/net/check_version_compatibility.h"
#include "shared/net/error_code_messages.h"
#include "shared/net/grpc_client.h"
#include "shared/net/grpc_init_error_type.h"
#include "shared/net/net_services.h"
#include "shared/net/net_services_app.h"
#include "shared/net/repositories/config_mapping.h"
#include "shared/net/repositories/config_repository.h"
#include "shared/services/app_version/app_version_service.h"
#include "shared/services/app_version/version_checker.h"
#include "shared/services/error_manager/error_manager.h"
#include "shared/services/logout/base_logout_handler.h"

#include "kit/log.h"
#include "kit/translations.h"

#include <QLatin1Char>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace doro {
namespace {

const QString kNetWiringTag = QStringLiteral("NetWiring");

// Stored tokens; a renewed pair goes through the user model (which also clears its cached text).
class ModelTokens : public net::StoredTokens {
public:
    explicit ModelTokens(UserModel* user) : user_(user) {}
    void updateTokens(const QString& access, const QString& refresh) override { user_->updateToken(access, refresh); }

private:
    // Not owned; taken from the registry in registerNetServices().
    UserModel* user_;
};

// Lets the net layer load the manager configuration by address without knowing the ManagerConfig
// model.
class ManagerConfigLoad : public net::ManagerConfigLoader {
public:
    explicit ManagerConfigLoad(ManagerConfig* config) : config_(config) {}
    QCoro::Task<> load(QString address) override {
        // The optional is engaged even for an empty address, so load() is never given nullopt from
        // here.
        const std::optional<QString> target = address;
        co_await config_->load(target);
    }

private:
    ManagerConfig* config_;
};

// Translates version limits between the configuration model, the net layer and the version
// checker. A new limit has to be copied in both limits() and verdict(), or it is lost on the way.
class AppVersionGate : public net::VersionGate {
public:
    explicit AppVersionGate(ManagerConfig* config) : config_(config) {}
    QString appVersion() const override { return DeviceModel::packageVersion(); }
    std::optional<net::VersionLimits> limits() const override {
        const std::optional<GlobalConfig_Version> version = config_->version();
        // Without version data in the configuration the answer is nullopt, which callers can tell
        // apart from limits that are present but empty.
        if (!version) return std::nullopt;
        net::VersionLimits info;
        info.minimum = version->minimum;
        info.maximum = version->maximum;
        info.latest = version->latest;
        info.forceUpdates = version->forceUpdates;
        return info;
    }
    // Judges by the limits passed in and does not read the configuration again, so the verdict
    // fits the values the caller holds even if the configuration has been reloaded since.
    GrpcInitErrorType verdict(const QString& current, const net::VersionLimits& limits) const override {
        VersionInfo info;
        info.minVersion = limits.minimum;
        info.maxVersion = limits.maximum;
        info.latestVersion = limits.latest;
        info.forceUpdateVersions = limits.forceUpdates;
        return VersionChecker::checkCompatibility(current, info);
    }

private:
    ManagerConfig* config_;
};

// Gives a plain callback the task shape that the version checker expects. The function is taken by
// value so that the coroutine frame owns its copy.
QCoro::Task<> runSwitchManager(std::function<void()> onSwitchManager) {
    onSwitchManager();
    co_return;
}

// The version checker's dialog: it answers by the verdict and shows the dialog when a presenter
// is installed.
class CheckerVersionDialog : public net::VersionDialog {
public:
    // `presenter` (none: the dialog is only logged) lives as long as the registry.
    CheckerVersionDialog(VersionDialogPresenter* presenter, VersionDialogEnvironment env)
        : presenter_(presenter), env_(std::move(env)) {}

    QCoro::Task<bool> show(std::function<void()> onSwitchManager, GrpcInitErrorType verdict) override {
        SwitchManagerCallback callback;
        // An empty function must stay an empty callback. Wrapping it regardless would make a
        // callback that looks usable but throws std::bad_function_call when run.
        if (onSwitchManager) callback = [onSwitchManager] { return runSwitchManager(onSwitchManager); };
        const VersionDialogResult result =
            co_await VersionChecker::showVersionDialog(presenter_, env_, std::move(callback), verdict);
        co_return result.proceed;
    }

private:
    VersionDialogPresenter* presenter_;
    VersionDialogEnvironment env_;
};

// The error texts of the forms: the manager's error-code table.
class ManagerErrorCodes final : public ErrorCodeLocalizer {
public:
    QString localize(const QString& code, const QString& language) const override {
        return net::ErrorCodeMessages::localize(code, language);
    }
};

class AppLanguage : public net::LanguageInfo {
public:
    // `system` may be null: the operating system's locale.
    explicit AppLanguage(const SystemLocale* system) : system_(system) {}
    QString setting() const override { return AppVersionService::storedLanguage(); }
    bool appIsChinese() const override {
        const AppVersionService* service = AppVersionService::instance();
        // With no version service yet, the app counts as Chinese.
        return service ? service->isChinese() : true;
    }
    QString deviceLanguage() const override {
        const QLocale device = system_ ? system_->current() : QLocale::system();
        // Keeps the part before the first underscore: "zh_CN" gives "zh", and a name without an
        // underscore, such as "C", is returned whole.
        return device.name().section(QLatin1Char('_'), 0, 0);
    }
    QString translate(const QString& key) const override { return kit::tr(key); }

private:
    const SystemLocale* system_;
};

// Asks once per host, in a warning that names it, whether a manager with no TLS answer may be
// reached unencrypted; a yes is kept in the store. A dialog that fails or is dismissed is a no.
class DialogPlaintextConsent : public net::PlaintextConsent {
public:
    explicit DialogPlaintextConsent(KvStore& store) : store_(store) {}

    // The host is taken by value because it is still needed after the dialog has suspended this
    // coroutine.
    QCoro::Task<bool> allowPlaintext(QString host) override {
        // A stored yes for this host answers at once, without a dialog.
        if (ConnectionHistoryManager(store_).getPlaintextAllowed(host)) co_return true;
        // Stays empty if the dialog throws, which the check below treats like a refusal.
        std::optional<bool> answer;
        try {
            WarningDialogParams params;
            params.semanticIdentifier = QStringLiteral("plaintext.warning.dialog");
            params.messageSemanticIdentifier = QStringLiteral("plaintext.warning.message");
            params.confirmSemanticIdentifier = QStringLiteral("plaintext.warning.confirm");
            params.cancelSemanticIdentifier = QStringLiteral("plaintext.warning.cancel");
            const DialogText message =
                DialogText::ready(kit::trParams(QStringLiteral("plaintextConnectionMessage"), {{"host", host}}));
            answer = co_await WarningDialog::show(nullptr, message, QStringLiteral("plaintextConnectionTitle"),
                                                  std::move(params));
        } catch (const std::exception& e) {
            kit::log(kit::LogLevel::Warning, kNetWiringTag,
                     QStringLiteral("Plaintext warning failed: ") + QString::fromUtf8(e.what()));
        }
        // Comparing the optional itself covers three cases: empty and false both differ from true
        // and end here, and only an explicit yes goes on. The refusal is not stored, so the next
        // call for this host asks again.
        if (answer != true) {
            kit::log(kit::LogLevel::Info, kNetWiringTag, QStringLiteral("Plaintext not allowed for ") + host);
            co_return false;
        }
        // Stored only after a yes, under the same host string that the lookup at the top uses.
        ConnectionHistoryManager(store_).setPlaintextAllowed(host);
        kit::log(kit::LogLevel::Warning, kNetWiringTag, QStringLiteral("Plaintext allowed by the user for ") + host);
        co_return true;
    }

private:
    KvStore& store_;
};

// Looks the client up at each call, since it is registered after the services in this wiring. With
// no client there is nothing to shut down, and the task simply ends.
QCoro::Task<> shutdownManagerClient() {
    net::GrpcClient* client = kit::Deps::instance().tryFind<net::GrpcClient>();
    if (!client) co_return;
    co_await client->shutdown(QStringLiteral("switchManager"));
}

QCoro::Task<> versionIncompatibleLogout() {
    LogoutService* logout = kit::Deps::instance().tryFind<LogoutService>();
    // Unlike the missing client above, a missing logout service is an error: returning quietly
    // would let the caller believe that the user had been signed out.
    if (!logout) throw std::logic_error("No logout service registered");
    co_await logout->logout(LogoutReason::versionIncompatible, LogoutType::versionIncompatible);
}

// What the version dialog's actions do to the manager client and the sign-in. A version logout's
// next sign-in joins afresh, and that join clears the skip flag.
class AppVersionDialogSession : public StoredVersionDialogSession {
public:
    // This flag and the next are static members of other classes, so they can be set without
    // finding an instance and apply to the whole process.
    void setSkipNextCheck() override { net::CheckVersionCompatibility::skipNextVersionCheck = true; }
    void setForceReconnectOnNextAction() override { CommonLoginController::reconnectBeforeNextAction = true; }
    QCoro::Task<> logoutVersionIncompatible() override { return versionIncompatibleLogout(); }
    QCoro::Task<> shutdownManagerConnection() override { return shutdownManagerClient(); }
};

// The portal page of the build's portal host, through the app's URL launcher.
class AppVersionDialogBrowser : public VersionDialogBrowser {
public:
    QString portalHost() const override { return VersionChecker::builtInPortalHost(); }
    void openUrl(const QUrl& url) override { openExternalUrl(url); }
};

// The manager configuration's source: the config repository, made on first use, once the
// GrpcClient is registered.
class RepositoryConfigSource final : public GlobalConfigSource {
public:
    QCoro::Task<GlobalConfigResult> getGlobalConfiguration(QString os) override {
        if (!repository_) repository_ = std::make_unique<net::ConfigRepository>();
        const net::ApiResult<GlobalConfig> answer = co_await repository_->getGlobalConfiguration(std::move(os));
        GlobalConfigResult result;
        result.success = answer.isSuccess;
        // On failure the data keeps its default value, so callers must look at success first.
        if (answer.isSuccess) result.data = answer.data;
        co_return result;
    }

private:
    std::unique_ptr<net::ConfigRepository> repository_;
};

}  // namespace

void registerNetServices(kit::Deps& deps) {
    // Both checks come before the first put, so a missing model is met before any service here has
    // been registered.
    net::requireRegistered<UserModel>(deps);
    net::requireRegistered<ManagerConfig>(deps);
    UserModel* user = deps.find<UserModel>();
    ManagerConfig* config = deps.find<ManagerConfig>();

    deps.put<net::TokenStore>(std::make_shared<ModelTokens>(user), {}, true);
    deps.put<net::ConnectionMemory>(std::make_shared<net::StoredConnections>(KvStore::instance()), {}, true);
    deps.put<net::ManagerConfigLoader>(std::make_shared<ManagerConfigLoad>(config), {}, true);
    deps.put<net::VersionGate>(std::make_shared<AppVersionGate>(config), {}, true);
    // What the version dialog's actions reach: the app shell's routes, the session and the browser.
    VersionDialogEnvironment versionEnv;
    versionEnv.navigation = std::make_shared<RootNavigatorVersionNavigation>();
    versionEnv.session = std::make_shared<AppVersionDialogSession>();
    versionEnv.browser = std::make_shared<AppVersionDialogBrowser>();
    // The registry shares these three objects with the dialog's environment, so a lookup reaches
    // the same instances that the dialog uses. These lines must stay ahead of the std::move below,
    // which empties versionEnv.
    deps.put<VersionDialogNavigation>(versionEnv.navigation, {}, true);
    deps.put<VersionDialogSession>(versionEnv.session, {}, true);
    deps.put<VersionDialogBrowser>(versionEnv.browser, {}, true);
    // The presenter is looked up once, here. One registered later is not picked up by this dialog,
    // and the same holds for the system locale given to AppLanguage below.
    deps.put<net::VersionDialog>(
        std::make_shared<CheckerVersionDialog>(deps.tryFind<VersionDialogPresenter>(), std::move(versionEnv)), {},
        true);
    deps.put<net::LanguageInfo>(std::make_shared<AppLanguage>(deps.tryFind<SystemLocale>()), {}, true);
    // Follows the logout handler once the bindings made it.
    auto logoutSeam = std::make_shared<LogoutSeam>();
    // One seam under two types: the bindings find it as LogoutSeam to call follow(), and the net
    // layer finds it as its LogoutHandler. Two separate objects would leave the net layer's one
    // without a handler to follow.
    deps.put(logoutSeam, {}, true);
    deps.put<net::LogoutHandler>(logoutSeam, {}, true);
    deps.put<net::MfaGatePresenter>(std::make_shared<GatekeeperMfaGateSeam>(), {}, true);
    deps.put<net::PlaintextConsent>(std::make_shared<DialogPlaintextConsent>(KvStore::instance()), {}, true);
    auto suppressor = std::make_shared<ConnectionChangeToastSuppressor>();
    // Registered twice for the same reason: follow() is reached through the concrete type, the
    // question about toasts through the interface.
    deps.put(suppressor, {}, true);
    deps.put<net::CheckNetworkToastSuppressor>(suppressor, {}, true);
    deps.put<ErrorCodeLocalizer>(std::make_shared<ManagerErrorCodes>(), {}, true);
}

ConnectionChangeToastSuppressor::ConnectionChangeToastSuppressor() = default;
ConnectionChangeToastSuppressor::~ConnectionChangeToastSuppressor() = default;

// Attaches the controller after construction, because the controller is built later, over services
// that include the manager client. A further call replaces the earlier controller.
void ConnectionChangeToastSuppressor::follow(VpnConnectionController* controller) { controller_ = controller; }

bool ConnectionChangeToastSuppressor::suppressesCheckNetworkToast() const {
    // Until follow() has supplied a controller the answer is false, so nothing is held back during
    // start-up.
    return controller_ && controller_->holdsCheckNetworkToasts();
}

// Can run before the GrpcClient exists, as the source made here creates its repository only when a
// configuration is first requested. The manager is passed on as a plain pointer and stays owned by
// the caller's side.
ManagerConfigDependencies managerConfigDependencies(const DoroManager* manager) {
    ManagerConfigDependencies deps;
    deps.source = std::make_shared<RepositoryConfigSource>();
    deps.cache = std::make_shared<StoredLoginMethodsCache>();
    deps.manager = manager;
    return deps;
}

}  // namespace doro
