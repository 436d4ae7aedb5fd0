/*
 * Runs the list, rename and delete requests as coroutines and reports through reactive flags and
 * UI actions. The controller may be destroyed while a request is awaited, so after each wait a
 * QPointer is checked before members are touched. Loading the list sets the flags directly, while
 * rename and delete go through a counter that also drives the overlay. Exceptions from the service
 * clear the loading state and then go on to whoever awaits the task.
 */
#include "shared/modules/device_management/common_device_management_controller.h"

#include "shared/models/user_model.h"
#include "shared/net/services/device_service.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QPointer>

#include <exception>

namespace doro {
namespace {
const QString kCommonDeviceManagementControllerTag = QStringLiteral("DeviceManagement");
}  // namespace

CommonDeviceManagementController::CommonDeviceManagementController(UserModel& model, net::DeviceService& service,
                                                                   QObject* parent)
    : BaseController(parent), model_(model), service_(service) {}

void CommonDeviceManagementController::init() { kit::spawn(refreshDeviceList(), QStringLiteral("refreshDeviceList")); }

QCoro::Task<> CommonDeviceManagementController::refreshDeviceList() {
    QPointer<CommonDeviceManagementController> self(this);
    loading = true;
    loadError = false;
    try {
        co_await fetchAndUpdateDeviceList();
    } catch (...) {
        if (self) self->loading = false;
        throw;
    }
    if (!self) co_return;
    // Also reached when the service reported a failure through its callback, so loadedOnce means
    // that a load has finished, not that it succeeded.
    loadedOnce = true;
    loading = false;
}

QCoro::Task<> CommonDeviceManagementController::fetchAndUpdateDeviceList() {
    QPointer<CommonDeviceManagementController> self(this);
    // The callback runs before the call returns, while this frame waits for it.
    bool failed = false;
    co_await service_.getBindingDeviceList([&failed] { failed = true; });
    // The callback only marks a local; the member is written here, where it is known whether the
    // controller still exists.
    if (failed && self) loadError = true;
}

QCoro::Task<bool> CommonDeviceManagementController::renameDevice(QString deviceId, QString newName) {
    const QString name = newName.trimmed();
    // A blank name is refused silently, while one that is too long gets a toast. Exactly 128 units
    // pass, and a character outside the basic plane counts as two.
    if (name.isEmpty()) co_return false;
    // UTF-16 code units, as the manager counts them.
    if (name.size() > kMaxNameLength) {
        emitUiAction(UiActionType::commonShowToast, QStringLiteral("deviceNameTooLong"), true,
                     QStringLiteral("device.rename.error.toast"));
        co_return false;
    }
    QPointer<CommonDeviceManagementController> self(this);
    beginLoading();
    bool ok = false;
    try {
        ok = co_await service_.renameDevice(deviceId, name);
    } catch (...) {
        if (self) self->endLoading();
        throw;
    }
    if (!self) co_return ok;
    endLoading();
    if (ok) {
        // The request to close the dialog goes out before the result; after a failure no close is
        // requested.
        emitUiAction(UiActionType::deviceManagementCloseDialog);
        showResult(QStringLiteral("renameSuccess"), true, QStringLiteral("device.rename.success.toast"));
    } else {
        showResult(QStringLiteral("renameFailed"), false, QStringLiteral("device.rename.error.toast"));
    }
    co_return ok;
}

QCoro::Task<bool> CommonDeviceManagementController::unbindDevice(QString deviceId, QString serialNumber) {
    // The machine is recognised by its serial number, whereas the request below names the device
    // by its id.
    if (serialNumber == model_.deviceModel.deviceId) co_return false;
    QPointer<CommonDeviceManagementController> self(this);
    beginLoading();
    bool ok = false;
    try {
        ok = co_await service_.unbindDevice(deviceId);
        if (ok && self) {
            // The device is already unbound here, so a standard exception from reloading the list
            // is logged and the delete still counts as done. Anything else reaches the outer
            // handler.
            try {
                co_await self->fetchAndUpdateDeviceList();
            } catch (const std::exception& e) {
                kit::log(kit::LogLevel::Warning, kCommonDeviceManagementControllerTag,
                         QStringLiteral("sync device list after unbind failed: ") + QString::fromUtf8(e.what()));
            }
        }
    } catch (...) {
        if (self) self->endLoading();
        throw;
    }
    if (!self) co_return ok;
    endLoading();
    if (ok) showResult(QStringLiteral("deleteSuccess"), true, QStringLiteral("device.delete.success.toast"));
    else showResult(QStringLiteral("deleteFailed"), false, QStringLiteral("device.delete.error.toast"));
    co_return ok;
}

void CommonDeviceManagementController::beginLoading() {
    // Only the step from 0 to 1 turns loading on, and only the step from 1 to 0 turns it off. With
    // two overlapping requests the count goes 1, 2, 1, 0 and the overlay is switched once each
    // way.
    if (counter_ == 0) {
        loading = true;
        emitUiAction(UiActionType::commonLoading, true);
    }
    ++counter_;
}

void CommonDeviceManagementController::endLoading() {
    // An end without a begin is ignored, so the count cannot go below zero.
    if (counter_ == 0) return;
    if (--counter_ == 0) {
        loading = false;
        emitUiAction(UiActionType::commonLoading, false);
    }
}

void CommonDeviceManagementController::showResult(const QString& key, bool success, const QString& id) {
    emitUiAction(UiActionType::deviceManagementShowResult,
                 QVariant::fromValue(CommonDeviceManagementUiResult{kit::tr(key), success, id}));
}

}  // namespace doro
