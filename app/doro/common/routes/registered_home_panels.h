#pragma once

#include "doro/pages/home_panels.h"

namespace kit {
class Deps;
}

namespace doro {

// The home page's panels over the registry: each call reads what is registered at that moment,
// so a lazily made service is made when the panel that needs it opens.
class RegisteredHomePanels final : public HomePanels {
public:
    explicit RegisteredHomePanels(kit::Deps& deps) : deps_(deps) {}

    ConnectionPanelPorts connectionPanel() override;
    HomeSidePanelServices sidePanel() override;
    CommonMySubscribeWidget* mySubscription(QWidget* parent) override;
    CommonSubscriptionPlanWidget* choosePlan(QWidget* parent) override;
    CommonDeviceManagementWidget* devices(const CommonDeviceManagementConfig& config, QWidget* parent) override;
    CommonMoreSettingsWidget* moreSettings(QWidget* parent) override;
    CommonAccountSettingWidget* accountSecurity(const CommonAccountSettingConfig& config, QWidget* parent) override;
    FeedbackServices feedback() override;

private:
    kit::Deps& deps_;
};

}  // namespace doro
