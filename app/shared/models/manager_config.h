#pragma once

#include "kit/deps.h"
#include "kit/reactive.h"
#include "shared/common/i18n/country_code_entity.h"
#include "shared/models/global_config.h"

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace doro {
class DoroManager;
}

// The answer of the manager's GetGlobalConfiguration: success flag and, on success, the data.
struct GlobalConfigResult {
    bool success = false;
    std::optional<GlobalConfig> data;
};

// The manager's GetGlobalConfiguration for an operating-system text; may throw.
class GlobalConfigSource {
public:
    virtual ~GlobalConfigSource() = default;
    virtual QCoro::Task<GlobalConfigResult> getGlobalConfiguration(QString os) = 0;
};

// The last known login methods of each manager address.
class LoginMethodsCache {
public:
    virtual ~LoginMethodsCache() = default;
    virtual std::optional<GlobalConfig_LoginMethods> read(const QString& address) const = 0;
    virtual void write(const QString& address, const GlobalConfig_LoginMethods& methods) = 0;
};

// What the configuration model reaches outside itself; the service registrations fill it. Each
// may be absent: without a source a load only logs, without a cache nothing is kept, without a
// manager the current address is blank.
struct ManagerConfigDependencies {
    std::shared_ptr<GlobalConfigSource> source;
    std::shared_ptr<LoginMethodsCache> cache;
    // The current manager address; outlives the model.
    const doro::DoroManager* manager = nullptr;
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
