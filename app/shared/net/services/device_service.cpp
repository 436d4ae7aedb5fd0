/*
 * Loads, renames and unbinds the account's devices through the repository and mirrors the outcome
 * in the user model. Loads and unbinds share one counter, loadGeneration_, which decides whether
 * an answer that arrives late may still touch the model. Each change to the list made here is
 * followed by a recount of the online devices.
 */
#include "shared/net/services/device_service.h"

#include "shared/models/user_model.h"
#include "shared/net/net_services.h"
#include "shared/net/repositories/device_mapping.h"
#include "shared/net/repositories/user_repository.h"

namespace net {
namespace {

const QString kDeviceServiceTag = QStringLiteral("DeviceService");

}  // namespace

// Both are held as references, so they must outlive the service and its suspended calls.
DeviceService::DeviceService(UserModel& model, UserRepository& repository) : model_(model), repository_(repository) {}

QCoro::Task<std::optional<qint64>> DeviceService::getBindingDeviceList(std::function<void()> onFailure) {
    // With two overlapping loads the first holds 1 and the second 2; when the first answer arrives
    // the counter reads 2, so it is dropped.
    const quint64 generation = ++loadGeneration_;
    // applyDeviceList compares against this id, and with an empty one no device would be moved to
    // the front.
    if (model_.deviceModel.deviceId.isEmpty()) co_await model_.deviceModel.getCurrentDeviceInfo();
    auto r = co_await repository_.getDeviceList();
    if (generation != loadGeneration_) {
        netInfo(QStringLiteral("getDeviceList answer dropped, superseded"), kDeviceServiceTag);
        co_return std::nullopt;
    }
    if (!r.isSuccess) {
        const QString message = r.message.value_or(QString());
        netError(
            QStringLiteral("getDeviceList failed message=%1 code=%2").arg(message, r.errorCode.value_or(QString())),
            kDeviceServiceTag);
        // An aborted call returns before onFailure, so the caller reports no error for it.
        if (message.contains(QLatin1String("aborted"))) co_return std::nullopt;
        if (onFailure) onFailure();
        co_return model_.deviceModel.deviceList.size();
    }
    applyDeviceList(net::toDeviceInfos(*r.data));
    co_return model_.deviceLimit;
}

void DeviceService::applyDeviceList(const QList<DeviceInfo>& list) {
    const QString& self = model_.deviceModel.deviceId;
    QList<DeviceInfo> devices;
    for (const DeviceInfo& d : list) {
        // Devices are matched by serial number here, while renaming and unbinding address them by
        // id.
        if (!self.isEmpty() && d.serialNumber == self) devices.prepend(d);
        else devices.append(d);
    }
    model_.deviceModel.deviceList.assign(std::move(devices));
    model_.updateOnlineDevicesCount();
}

QCoro::Task<bool> DeviceService::renameDevice(QString deviceId, QString newName) {
    auto r = co_await repository_.renameDevice(std::move(deviceId), std::move(newName));
    if (!r.isSuccess) {
        netError(QStringLiteral("renameDevice failed message=%1 code=%2")
                     .arg(r.message.value_or(QString()), r.errorCode.value_or(QString())),
                 kDeviceServiceTag);
        co_return false;
    }
    netInfo(QStringLiteral("renameDevice succeeded"), kDeviceServiceTag);
    // The reload's own result is not examined: once the manager accepted the rename, the answer is
    // true.
    co_await getBindingDeviceList();
    co_return true;
}

QCoro::Task<bool> DeviceService::unbindDevice(QString deviceId) {
    // The id is copied into the call, not moved, because the local removal below still needs it.
    auto r = co_await repository_.unbindDevice(deviceId);
    if (!r.isSuccess) {
        netError(QStringLiteral("unbindDevice failed message=%1 code=%2")
                     .arg(r.message.value_or(QString()), r.errorCode.value_or(QString())),
                 kDeviceServiceTag);
        co_return false;
    }
    // A list load still in flight may predate the delete.
    ++loadGeneration_;
    removeDeviceFromLocal(deviceId);
    co_return true;
}

void DeviceService::removeDeviceFromLocal(const QString& deviceId) {
    QList<DeviceInfo> devices = model_.deviceModel.deviceList.value();
    devices.removeIf([&](const DeviceInfo& d) { return d.id == deviceId; });
    model_.deviceModel.deviceList.assign(std::move(devices));
    model_.updateOnlineDevicesCount();
}

}  // namespace net
