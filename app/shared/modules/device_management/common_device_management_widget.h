#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/device_management/common_device_management_controller.h"

#include "kit/subscription.h"

#include <QPointer>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace doro {

class DeviceInfoCard;

// The unbind interaction and list display the page supports: delete from each card's menu, a
// vertical list of cards.
enum class CommonDeviceManagementUnbindInteraction { iconButton };
enum class CommonDeviceManagementListDisplayType { listView };

struct CommonDeviceManagementConfig {
    CommonDeviceManagementUnbindInteraction unbindInteraction = CommonDeviceManagementUnbindInteraction::iconButton;
    CommonDeviceManagementListDisplayType listDisplayType = CommonDeviceManagementListDisplayType::listView;
};

// The device page: the list of bound devices with rename and delete, or the loading, error or
// empty state when no list is shown.
class CommonDeviceManagementWidget : public BaseView<CommonDeviceManagementController> {
    Q_OBJECT
public:
    // The user model and device service of the dependency registry.
    CommonDeviceManagementWidget(UserModel& model, net::DeviceService& service,
                                 CommonDeviceManagementConfig config = {}, QWidget* parent = nullptr);

    // The open delete confirmation, none when closed.
    QWidget* deleteDialog() const { return deleteDialog_; }
    QList<DeviceInfoCard*> cards() const;

protected:
    std::shared_ptr<CommonDeviceManagementController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;
    // The cards carry their texts: made anew.
    void retranslate() override;

private:
    void buildList();
    void confirmDelete(const QString& deviceId, const QString& serialNumber);
    // Deletes and closes the confirmation only when the delete succeeded.
    QCoro::Task<> deleteAndClose(QString deviceId, QString serialNumber);

    UserModel& model_;
    net::DeviceService& service_;
    CommonDeviceManagementConfig config_;
    QStackedLayout* stack_ = nullptr;
    QScrollArea* listArea_ = nullptr;
    QWidget* listBody_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* loadingView_ = nullptr;
    QWidget* errorView_ = nullptr;
    QWidget* emptyView_ = nullptr;
    QPointer<QWidget> deleteDialog_;
    kit::Subscriptions subs_;
};

}  // namespace doro
