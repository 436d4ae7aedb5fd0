#pragma once

#include "shared/base/ui_action_bus.h"

#include "kit/subscription.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class UserModel;

namespace net {
class UserService;
}

class CommonAccountSettingController;

namespace doro {

class CommonDeviceManagementController;
class CommonDeviceSummaryCountText;
class CommonMySubscribeController;
class DesktopHomePage;
class HomePanels;

// What the side panel's own parts use: the pay dialog's reload and the device header's counts.
// Either may be absent; the dialog then reloads nothing and the header counts nothing.
struct HomeSidePanelServices {
    net::UserService* users = nullptr;
    UserModel* user = nullptr;
};

// The device panel's header: "Connected Devices:" with the counts of the live device screen
// ("-/-" without one) and a small loading sign during that screen's first load. Rebuilt on its own.
class DeviceHeaderLine : public QWidget {
    Q_OBJECT
public:
    DeviceHeaderLine(UserModel* user, QWidget* parent = nullptr);
    void setController(CommonDeviceManagementController* controller);
    CommonDeviceManagementController* controller() const;
    QString text() const;
    bool showsLoading() const;

private:
    void refresh();

    UserModel* user_;
    QPointer<CommonDeviceManagementController> controller_;
    CommonDeviceSummaryCountText* summary_ = nullptr;
    QWidget* loading_ = nullptr;
    kit::Subscriptions subs_;
};

// The home page's side panel: the screen of the chosen destination and sub-view, with the page's
// interceptors on the embedded controllers and their reload when the panel changes. A screen
// whose services are missing (or every screen, without `panels`) leaves an empty page with the
// content's automation id.
class DesktopHomeSidePanel : public QWidget {
    Q_OBJECT
public:
    DesktopHomeSidePanel(DesktopHomePage& page, std::shared_ptr<HomePanels> panels, QWidget* parent = nullptr);
    ~DesktopHomeSidePanel() override;

    // "home.side_panel.<content>", empty while closed.
    const QString& contentId() const { return contentId_; }
    QWidget* content() const { return content_; }
    DeviceHeaderLine* deviceHeader() const { return deviceHeader_; }
    CommonAccountSettingController* accountSettingController() const;
    CommonDeviceManagementController* deviceManagementController() const;
    CommonMySubscribeController* mySubscribeController() const;

    // The live screens reload for the newly chosen destination.
    void refreshOnPanelChange(int index);
    // The account-security refresh of the tray's account entry.
    void refreshAccountSecurity();

private:
    static QString contentFor(const DesktopHomePage& page);
    void scheduleContent();
    void applyContent();
    QWidget* build(const QString& id);
    QWidget* buildMySubscription();
    QWidget* buildChoosePlan();
    QWidget* buildDevices();
    QWidget* buildMoreSettings();
    QWidget* buildAccountSecurity();
    QWidget* buildFeedback();
    void keep(UiActionSubscription subscription) { interceptors_.push_back(std::move(subscription)); }

    DesktopHomePage& page_;
    std::shared_ptr<HomePanels> panels_;
    HomeSidePanelServices services_;
    QString contentId_;
    QWidget* content_ = nullptr;
    bool pending_ = false;
    bool closing_ = false;
    QPointer<CommonAccountSettingController> accountSettingController_;
    QPointer<CommonDeviceManagementController> deviceManagementController_;
    QPointer<CommonMySubscribeController> mySubscribeController_;
    QPointer<DeviceHeaderLine> deviceHeader_;
    std::vector<UiActionSubscription> interceptors_;
};

}  // namespace doro
