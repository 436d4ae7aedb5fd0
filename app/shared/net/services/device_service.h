#pragma once

#include "shared/models/device_info.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class UserModel;

namespace net {
class UserRepository;
}

namespace net {

// The account's bound devices in the user model (this device first) and the device actions.
class DeviceService {
public:
    DeviceService(UserModel& model, UserRepository& repository);

    // The device limit after a successful load; after a failed one (and onFailure) the number of
    // devices held; none when a session change aborted the call, or when a later load or a
    // delete superseded it (its answer is dropped, so it cannot bring a deleted device back).
    QCoro::Task<std::optional<qint64>> getBindingDeviceList(std::function<void()> onFailure = {});
    // True once renamed and the list reloaded.
    QCoro::Task<bool> renameDevice(QString deviceId, QString newName);
    // The call's success; on success the device leaves the local list.
    QCoro::Task<bool> unbindDevice(QString deviceId);
    void removeDeviceFromLocal(const QString& deviceId);
    // Sends this device's information to the manager when it differs from what was last sent
    // with success; only logs, never fails.
    QCoro::Task<> syncDeviceInfoIfNeededForFeedbackEntry();

private:
    void applyDeviceList(const QList<DeviceInfo>& list);
    QCoro::Task<std::optional<DeviceInfo>> findCurrentDevice(DeviceInfo info);

    UserModel& model_;
    UserRepository& repository_;
    quint64 loadGeneration_ = 0;
};

}  // namespace net
