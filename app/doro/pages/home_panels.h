#pragma once

class CommonAccountSettingWidget;
class QWidget;
struct CommonAccountSettingConfig;
struct ConnectionPanelPorts;

namespace doro {

class CommonDeviceManagementWidget;
class CommonMoreSettingsWidget;
class CommonMySubscribeWidget;
class CommonSubscriptionPlanWidget;
struct CommonDeviceManagementConfig;
struct FeedbackServices;
struct HomeSidePanelServices;

// The home page's panels with their services, found when each panel is made: the connection
// panel and the side panel's own parts when the page builds its body, each side-panel screen when
// its panel opens. A screen throws kit::DepsError when a service it needs is missing.
class HomePanels {
public:
    virtual ~HomePanels() = default;
    virtual ConnectionPanelPorts connectionPanel() = 0;
    virtual HomeSidePanelServices sidePanel() = 0;
    virtual CommonMySubscribeWidget* mySubscription(QWidget* parent) = 0;
    virtual CommonSubscriptionPlanWidget* choosePlan(QWidget* parent) = 0;
    virtual CommonDeviceManagementWidget* devices(const CommonDeviceManagementConfig& config, QWidget* parent) = 0;
    virtual CommonMoreSettingsWidget* moreSettings(QWidget* parent) = 0;
    virtual CommonAccountSettingWidget* accountSecurity(const CommonAccountSettingConfig& config, QWidget* parent) = 0;
    virtual FeedbackServices feedback() = 0;
};

}  // namespace doro
