#pragma once

#include "shared/base/base_controller.h"

#include "kit/reactive.h"

#include <QMetaType>
#include <QString>

#include <qcoro/qcorotask.h>

class UserModel;

namespace net {
class DeviceService;
}

namespace doro {

// What the device page shows after a rename or delete: the translated message, the style and the
// toast's automation identifier.
struct CommonDeviceManagementUiResult {
    QString message;
    bool success = false;
    QString semanticIdentifier;
};

// The account's device list, rename and delete. The list lives in the user model; this keeps the
// page's load flags and one loading overlay for overlapping rename and delete requests.
class CommonDeviceManagementController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 128;

    CommonDeviceManagementController(UserModel& model, net::DeviceService& service, QObject* parent = nullptr);

    kit::Rx<bool> loading{false};
    kit::Rx<bool> loadedOnce{false};
    kit::Rx<bool> loadError{false};

    UserModel& model() const { return model_; }
    int loadingCounter() const { return counter_; }

    // Loads the list; a failure sets loadError and returns normally.
    QCoro::Task<> refreshDeviceList();
    QCoro::Task<bool> renameDevice(QString deviceId, QString newName);
    // Refuses this machine's own serial number without a request.
    QCoro::Task<bool> unbindDevice(QString deviceId, QString serialNumber);

protected:
    void init() override;
    void close() override {}

private:
    QCoro::Task<> fetchAndUpdateDeviceList();
    void beginLoading();
    void endLoading();
    void showResult(const QString& key, bool success, const QString& id);

    UserModel& model_;
    net::DeviceService& service_;
    int counter_ = 0;
};

}  // namespace doro

Q_DECLARE_METATYPE(doro::CommonDeviceManagementUiResult)
