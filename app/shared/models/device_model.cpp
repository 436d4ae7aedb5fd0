/*
 * Describes this computer to the manager. The details provider supplies the system's names and
 * identifier, resolveDeviceId() settles which identifier is used and keeps it in the login
 * storage, and buildDeviceInfo() puts the results together with the codes for system, type and
 * language. A failed read still leaves an identifier behind, because fetchDeviceInfo() then falls
 * back to the stored or a random one.
 */
#include "shared/models/device_model.h"

#include "kit/translations.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"

#include <QUuid>

#include <exception>
#include <utility>

#ifndef DORO_APP_VERSION
#error "DORO_APP_VERSION must be defined by the build"
#endif

DeviceModel::DeviceModel(DetailsProvider details) : details_(std::move(details)) {
    // Calling an empty std::function throws, so details_ is given a target here and
    // fetchDeviceInfo() can call it unchecked.
    if (!details_) details_ = [] { return DevicePlatform::readDetails(); };
}

DeviceOs DeviceModel::getCurrentDeviceOs() { return DevicePlatform::currentOs(); }

DeviceType DeviceModel::getCurrentDeviceType() {
    const DeviceType type = deviceTypeForCategory(getCurrentDeviceCategory());
    // Only the PC category needs refining by system; another category's type is returned as it is.
    if (type != DeviceType::pcWindows) return type;
    // The PC type agrees with the operating system the device reports.
    switch (getCurrentDeviceOs()) {
        case DeviceOs::linux:
            return DeviceType::pcLinux;
        case DeviceOs::macOS:
            return DeviceType::pcMac;
        default:
            return DeviceType::pcWindows;
    }
}

DeviceLanguage DeviceModel::getCurrentDeviceLanguage() {
    const std::optional<QLocale> locale = kit::Translations::instance().locale();
    // Only the part before the first underscore counts, so a name such as zh_CN yields "zh".
    const QString language =
        locale ? kit::Translations::localeName(*locale).section(QLatin1Char('_'), 0, 0) : QStringLiteral("en");
    return language == QLatin1String("zh") ? DeviceLanguage::zh : DeviceLanguage::en;
}

QString DeviceModel::packageVersion() { return QStringLiteral(DORO_APP_VERSION); }

QCoro::Task<QString> DeviceModel::getVersion() { co_return packageVersion(); }

void DeviceModel::resolveDeviceId(const QString& machineId, const QString& retiredId) {
    const QString stored = doro::UserLoginStorage::getDeviceSerialNumber();
    // A stored identifier wins over the machine's own unless it equals the retired one. With "abc"
    // stored and "abc" retired, the code goes on and overwrites it; with nothing retired, a stored
    // value is always kept.
    if (!stored.isEmpty() && (retiredId.isEmpty() || stored != retiredId.trimmed())) {
        deviceId = stored;
        return;
    }
    QString id = machineId.trimmed();
    // A registry-style "{1234}" becomes "1234"; the size check keeps a lone brace from matching as
    // both ends.
    if (id.size() >= 2 && id.startsWith(QLatin1Char('{')) && id.endsWith(QLatin1Char('}')))
        id = id.mid(1, id.size() - 2);
    if (id.isEmpty()) id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    deviceId = id;
    doro::UserLoginStorage::setDeviceSerialNumberKey(id);
}

QCoro::Task<bool> DeviceModel::fetchDeviceInfo() {
    appVersion = packageVersion();
    DevicePlatformResult result;
    try {
        result = details_();
    } catch (const std::exception& e) {
        // A throwing provider takes the same path as one that reports failure. Exceptions not
        // derived from std::exception pass through to getCurrentDeviceInfo(), which turns them
        // into false.
        result.ok = false;
        result.error = QString::fromUtf8(e.what());
    }
    if (!result.ok) {
        doro::LogUtils::instance().log(QStringLiteral("获取设备信息异常: ") + result.error);
        // The identifier is never left empty: the stored one, or a new one that is then kept.
        if (deviceId.isEmpty()) resolveDeviceId(QString(), QString());
        co_return false;
    }
    resolveDeviceId(result.details.deviceId, result.details.retiredId);
    model = result.details.productName;
    deviceName = result.details.computerName;
    co_return true;
}

QCoro::Task<bool> DeviceModel::getCurrentDeviceInfo() {
    try {
        co_return co_await fetchDeviceInfo();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<DeviceInfo> DeviceModel::buildDeviceInfo() {
    // The result is not checked: after a reported failure the identifier is set all the same,
    // while name and model keep their previous values.
    if (deviceId.isEmpty()) co_await getCurrentDeviceInfo();
    appVersion = co_await getVersion();
    DeviceInfo info;
    info.category = deviceCategoryCode(getCurrentDeviceCategory());
    info.type = deviceTypeCode(getCurrentDeviceType());
    info.os = DeviceOsExtension::value(getCurrentDeviceOs());
    info.language = deviceLanguageCode(getCurrentDeviceLanguage());
    info.name = deviceName;
    info.model = model;
    info.serialNumber = deviceId;
    info.version = appVersion;
    co_return info;
}
