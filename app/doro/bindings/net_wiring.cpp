#include "doro/bindings/net_wiring.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/models/device_model.h"
#include "shared/models/user_model.h"
#include "shared/net/check_version_compatibility.h"
#include "shared/net/error_code_messages.h"
#include "shared/net/grpc_client.h"
#include "shared/net/grpc_init_error_type.h"
#include "shared/net/interceptors/token_refresh_interceptor.h"
#include "shared/net/net_services.h"
#include "shared/net/net_services_app.h"
#include "shared/net/repositories/config_repository.h"
#include "shared/services/app_version/app_version_service.h"
#include "shared/services/app_version/version_checker.h"
#include "shared/services/error_manager/error_manager.h"

#include "kit/deps.h"
#include "kit/translations.h"

#include <QLatin1Char>

#include <memory>
#include <optional>
#include <utility>

namespace doro {
namespace {

const QString kTag = QStringLiteral("NetWiring");

QCoro::Task<> loadManagerConfig(QString address) {
    ManagerConfig* config = ManagerConfig::instance();
    if (!config) {
        net::netWarning(QStringLiteral("Manager configuration not registered; not loaded"), kTag);
        co_return;
    }
    const std::optional<QString> target = address;
    co_await config->load(target);
}

std::optional<net::NetServices::VersionInfo> versionLimits() {
    const ManagerConfig* config = ManagerConfig::instance();
    if (!config) return std::nullopt;
    const std::optional<GlobalConfig_Version> version = config->version();
    if (!version) return std::nullopt;
    net::NetServices::VersionInfo info;
    info.minimum = QString::fromStdString(version->minimum());
    info.maximum = QString::fromStdString(version->maximum());
    info.latest = QString::fromStdString(version->latest());
    for (const std::string& v : version->force_updates()) info.forceUpdates.append(QString::fromStdString(v));
    return info;
}

int checkCompatibility(const QString& current, const net::NetServices::VersionInfo& limits) {
    VersionInfo info;
    info.minVersion = limits.minimum;
    info.maxVersion = limits.maximum;
    info.latestVersion = limits.latest;
    info.forceUpdateVersions = limits.forceUpdates;
    return static_cast<int>(VersionChecker::checkCompatibility(current, info));
}

QCoro::Task<> runSwitchManager(std::function<void()> onSwitchManager) {
    onSwitchManager();
    co_return;
}

QCoro::Task<bool> showVersionDialog(std::function<void()> onSwitchManager, int verdict) {
    SwitchManagerCallback callback;
    if (onSwitchManager) callback = [onSwitchManager] { return runSwitchManager(onSwitchManager); };
    const VersionDialogResult result =
        co_await VersionChecker::showVersionDialog(std::move(callback), static_cast<GrpcInitErrorType>(verdict));
    co_return result.proceed;
}

QCoro::Task<> shutdownManagerConnection() {
    net::GrpcClient* client = kit::Deps::instance().tryFind<net::GrpcClient>();
    if (!client) co_return;
    co_await client->shutdown(QStringLiteral("switchManager"));
}

QCoro::Task<> missingVersionLogout() {
    net::netError(QStringLiteral("Logout handler missing; no logout for reason=versionIncompatible"), kTag);
    co_return;
}

QCoro::Task<> missingLogout(QString reason, QString type) {
    net::netError(QStringLiteral("Logout handler missing; no logout for reason=%1 type=%2").arg(reason, type), kTag);
    co_return;
}

QCoro::Task<GlobalConfigResult> fetchGlobalConfiguration(std::shared_ptr<std::unique_ptr<net::ConfigRepository>> slot,
                                                         QString os) {
    // Made on first use, once the GrpcClient is registered.
    if (!*slot) *slot = std::make_unique<net::ConfigRepository>();
    net::ConfigRepository* repository = slot->get();
    const net::ApiResult<net::pb::GlobalConfig> answer = co_await repository->getGlobalConfiguration(std::move(os));
    GlobalConfigResult result;
    result.success = answer.isSuccess;
    if (answer.isSuccess) result.data = answer.data;
    co_return result;
}

}  // namespace

void installNetServices() {
    net::installStoreServices();
    auto& s = net::NetServices::instance();

    s.updateToken = [](const QString& access, const QString& refresh) {
        if (UserModel* user = kit::Deps::instance().tryFind<UserModel>()) {
            user->updateToken(access, refresh);
            return;
        }
        UserLoginStorage::setAccessToken(access);
        UserLoginStorage::setRefreshToken(refresh);
    };
    UserModel::setTokenRefreshReset([] { net::TokenRefreshInterceptor::instance().reset(); });

    s.loadManagerConfig = [](const QString& address) { return loadManagerConfig(address); };

    s.appVersion = [] { return DeviceModel::packageVersion(); };
    s.versionLimits = [] { return versionLimits(); };
    s.checkCompatibility = [](const QString& current, const net::NetServices::VersionInfo& info) {
        return checkCompatibility(current, info);
    };
    // Until a dialog presenter is installed the checker decides by the verdict alone.
    s.showVersionDialog = [](std::function<void()> onSwitchManager, int verdict) {
        return showVersionDialog(std::move(onSwitchManager), verdict);
    };
    // What the version dialog's switch-manager action does to the manager client. The sign-in's
    // reconnect flag and the browser join with their areas.
    auto env = std::make_shared<VersionDialogEnvironment>(*VersionChecker::environment());
    env->setSkipNextCheck = [] { net::CheckVersionCompatibility::skipNextVersionCheck = true; };
    env->shutdownManagerConnection = [] { return shutdownManagerConnection(); };
    env->logoutVersionIncompatible = [] { return missingVersionLogout(); };
    VersionChecker::setEnvironment(std::move(env));

    s.translate = [](const QString& key) { return kit::tr(key); };
    s.languageSetting = [] { return AppVersionService::storedLanguage(); };
    s.appIsChinese = [] {
        const AppVersionService* service = AppVersionService::instance();
        return service ? service->isChinese() : true;
    };
    s.deviceLanguage = [] { return AppVersionService::deviceLocale().name().section(QLatin1Char('_'), 0, 0); };

    // Not in the app yet: the logout handler, the MFA gate and the toast layer.
    s.hasLogoutHandler = [] { return false; };
    s.logout = [](const QString& reason, const QString& type) { return missingLogout(reason, type); };
    s.handleMfaGateCode = [](const QString& code) {
        net::netWarning(QStringLiteral("MFA gate presenter missing for %1").arg(code), kTag);
    };
    s.showErrorToast = [](const QString& text) {
        net::netWarning(QStringLiteral("Error toast not shown (no toast layer): %1").arg(text), kTag);
    };

    ErrorManager::setCodeLocalizer(
        [](const QString& code, const QString& language) { return net::ErrorCodeMessages::localize(code, language); });
}

ManagerConfigDependencies managerConfigDependencies() {
    ManagerConfigDependencies deps;
    auto repository = std::make_shared<std::unique_ptr<net::ConfigRepository>>();
    deps.getGlobalConfiguration = [repository](const QString& os) { return fetchGlobalConfiguration(repository, os); };
    // The login-methods cache joins with the sign-in.
    return deps;
}

}  // namespace doro
