/*
 * Loads a manager's global configuration and publishes it as reactive values. load() resolves the
 * address, asks the source, and on success sets the values and caches the login methods under that
 * address. hydrateLoginMethodsFromCache() can fill the login methods from that cache without a
 * call to the source. Config separately holds the built-in switches and tab names of the sign-in
 * page, which load() does not touch.
 */
#include "shared/models/manager_config.h"

#include "shared/common/i18n/country_code_manager.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/models/device_model.h"

#include <exception>
#include <utility>

namespace {
const QString kManagerConfigTag = QStringLiteral("ManagerConfig");
}

ManagerConfig::ManagerConfig(ManagerConfigDependencies deps) : deps_(std::move(deps)) {}

ManagerConfig* ManagerConfig::instance() { return kit::Deps::instance().tryFind<ManagerConfig>(); }

QString ManagerConfig::resolveManagerAddress(const std::optional<QString>& address) const {
    if (address) {
        // A blank or whitespace-only address counts as not given, so the current manager's address
        // is used.
        const QString trimmed = address->trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return deps_.manager ? deps_.manager->address() : QString();
}

QCoro::Task<> ManagerConfig::load(const std::optional<QString>& address) {
    const QString resolved = resolveManagerAddress(address);
    // The flag belongs to the address it was computed for. It is hidden before the await so that
    // the previous manager's answer is not shown while another one loads; with no successful load
    // yet, visibilityAddress is unset and the flag is hidden too.
    if (!visibilityAddress || *visibilityAddress != resolved) showManagerAddressInHome.set(false);

    if (!deps_.source) {
        doro::LogUtils::instance().log(QStringLiteral("Global configuration source missing"), std::nullopt,
                                       kManagerConfigTag);
        co_return;
    }
    GlobalConfigResult result;
    try {
        result =
            co_await deps_.source->getGlobalConfiguration(DeviceOsExtension::value(DeviceModel::getCurrentDeviceOs()));
    } catch (const std::exception& e) {
        doro::LogUtils::instance().log(
            QStringLiteral("Global configuration load failed: ") + QString::fromUtf8(e.what()), std::nullopt,
            kManagerConfigTag);
        co_return;
    } catch (...) {
        doro::LogUtils::instance().log(QStringLiteral("Global configuration load failed"), std::nullopt,
                                       kManagerConfigTag);
        co_return;
    }
    // Leaving here keeps the earlier values, and visibilityAddress still names the address of the
    // last successful load.
    if (!result.success || !result.data) co_return;

    const GlobalConfig& config = *result.data;
    loginMethods.set(config.loginMethods);
    selfRegistration.set(config.loginMethods.selfRegistration);
    subscriptionEnabled.set(config.subscriptionEnabled);
    // Reads the two values set just above, so it must come after them. The address is shown only
    // when both are false; a manager with self-registration on and subscriptions off keeps it
    // hidden.
    showManagerAddressInHome.set(!subscriptionEnabled() && !selfRegistration());
    visibilityAddress = resolved;
    countryCodes.assign(CountryCodeManager::filterByConfig(config.countryCodes));
    version.set(config.version);
    feedbackEnabled.set(config.feedbackEnabled);
    maxFileSize.set(config.maxFileSize);
    supportedFileExtensions.assign(QList<QString>(config.supportedFileExtensions));
    // The key was resolved before the await, so a change of the current address in the meantime
    // does not alter where the methods are stored.
    if (deps_.cache) deps_.cache->write(resolved, config.loginMethods);
}

void ManagerConfig::hydrateLoginMethodsFromCache() {
    if (!deps_.cache) return;
    const std::optional<GlobalConfig_LoginMethods> cached = deps_.cache->read(resolveManagerAddress(std::nullopt));
    // With nothing cached for the current address, the present values stay; use
    // clearLoginMethods() to drop them.
    if (!cached) return;
    loginMethods.set(*cached);
    selfRegistration.set(cached->selfRegistration);
}

void ManagerConfig::clearLoginMethods() {
    // No value means the methods are not known, which differs from a loaded but empty list.
    loginMethods.set(std::nullopt);
    selfRegistration.set(false);
}

Config& Config::instance() {
    // Built on the first call and shared from then on.
    static Config config;
    return config;
}

QList<QPair<QString, bool>> Config::defaultLoginMethods() {
    return {
        {QStringLiteral("wechat"), false},
        {QStringLiteral("passkey"), false},
        {QStringLiteral("usernameAndPassword"), true},
        {QStringLiteral("emailAndPassword"), true},
        {QStringLiteral("phoneAndPassword"), true},
        {QStringLiteral("emailCode"), true},
        {QStringLiteral("apple"), true},
        {QStringLiteral("google"), true},
        {QStringLiteral("phoneCode"), true},
        {QStringLiteral("scan"), true},
        {QStringLiteral("more"), true},
    };
}

Config::Config()
    : newLoginMethodResp(defaultLoginMethods()),
      newLoginTabsText({QStringLiteral("email"), QStringLiteral("phone")}),
      forgetTabsText({QStringLiteral("email"), QStringLiteral("phone")}) {}

bool Config::isLoginMethodOffered(const QString& method) const {
    // The first entry with the name decides. With the defaults, "wechat" gives false and "scan"
    // gives true.
    for (const auto& [name, offered] : newLoginMethodResp()) {
        if (name == method) return offered;
    }
    return false;
}
