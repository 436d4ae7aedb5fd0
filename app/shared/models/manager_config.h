#pragma once

#include "kit/deps.h"
#include "kit/reactive.h"
#include "shared/common/i18n/country_code_entity.h"
#include "shared/models/global_config.h"

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The answer of the manager's GetGlobalConfiguration: success flag and, on success, the data.
struct GlobalConfigResult {
    bool success = false;
    std::optional<GlobalConfig> data;
};

// What the configuration model reaches outside itself; the service registrations fill it.
struct ManagerConfigDependencies {
    // Calls GetGlobalConfiguration with the operating-system text; may throw.
    std::function<QCoro::Task<GlobalConfigResult>(const QString& os)> getGlobalConfiguration;
    // The current manager address; the registered DoroManager's when not given.
    std::function<QString()> currentManagerAddress;
    // The per-manager cache of the login methods.
    std::function<std::optional<GlobalConfig_LoginMethods>(const QString& address)> readLoginMethodsCache;
    std::function<void(const QString& address, const GlobalConfig_LoginMethods& methods)> writeLoginMethodsCache;
};

// The global configuration last loaded for the current manager address.
class ManagerConfig : public kit::Lifecycle {
public:
    explicit ManagerConfig(ManagerConfigDependencies deps = {});

    // The registered one, or nullptr.
    static ManagerConfig* instance();

    kit::Rx<std::optional<GlobalConfig_LoginMethods>> loginMethods;
    kit::Rx<bool> selfRegistration{false};
    kit::Rx<bool> showManagerAddressInHome{false};
    std::optional<QString> visibilityAddress;
    kit::Rx<bool> subscriptionEnabled{false};
    // Phone regions the manager accepts.
    kit::RxList<CountryCodeEntity> countryCodes;
    kit::Rx<std::optional<GlobalConfig_Version>> version;
    kit::Rx<bool> feedbackEnabled{false};
    kit::Rx<qint64> maxFileSize{0};
    kit::RxList<QString> supportedFileExtensions;

    // Loads the configuration of `address` (the current manager when blank). A failed or thrown
    // call keeps every value, except that a different address has already hidden the manager
    // address on the settings page.
    QCoro::Task<> load(const std::optional<QString>& address = std::nullopt);
    void hydrateLoginMethodsFromCache();
    void clearLoginMethods();
    QString resolveManagerAddress(const std::optional<QString>& address) const;

    ManagerConfigDependencies& dependencies() { return deps_; }

private:
    ManagerConfigDependencies deps_;
};

// Process-wide defaults of the sign-in method switches and tabs.
class Config {
public:
    static Config& instance();

    // Sign-in method name -> offered, in a fixed order.
    kit::Rx<QList<QPair<QString, bool>>> newLoginMethodResp;
    kit::RxList<QString> newLoginTabsText;
    kit::RxList<QString> forgetTabsText;

    // The flag of `method`; false for a name not in the map.
    bool isLoginMethodOffered(const QString& method) const;

    static QList<QPair<QString, bool>> defaultLoginMethods();

private:
    Config();
};
