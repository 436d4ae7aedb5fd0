/*
 * Builds the home page's panels and service bundles from the registry. A service fetched with find
 * is dereferenced at once and so must be registered before its panel opens; one fetched with
 * tryFind is passed on as a pointer and may be absent. Nothing is cached between calls, and the
 * widgets are made with plain new and given the caller's parent.
 */
#include "doro/common/routes/registered_home_panels.h"

#include "doro/pages/desktop_home_side_panel.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/subscription/base_sub_service.h"
#include "shared/common/utils/network_watch.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/account_setting/common_account_setting_widget.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/connection/widgets/connection_panel_ports.h"
#include "shared/modules/device_management/common_device_management_widget.h"
#include "shared/modules/feedback/feedback_services.h"
#include "shared/modules/more_settings/common_more_settings_widget.h"
#include "shared/modules/more_settings/url_launcher_channel.h"
#include "shared/modules/my_subscribe/common_my_subscribe_widget.h"
#include "shared/modules/subscription_plan/common_subscription_plan_widget.h"
#include "shared/net/grpc_client.h"
#include "shared/net/net_services.h"
#include "shared/net/services/device_service.h"
#include "shared/net/services/user_service.h"

#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/translations.h"

namespace doro {

ConnectionPanelPorts RegisteredHomePanels::connectionPanel() { return ConnectionPanelPorts::fromDeps(deps_); }

// The bundle is a snapshot: a service registered after this call is not in it until the next one.
HomeSidePanelServices RegisteredHomePanels::sidePanel() {
    return {deps_.tryFind<net::UserService>(), deps_.tryFind<UserModel>()};
}

CommonMySubscribeWidget* RegisteredHomePanels::mySubscription(QWidget* parent) {
    // The config, user and access-control models are required here; only the user service may be
    // missing.
    return new CommonMySubscribeWidget(*deps_.find<ManagerConfig>(), *deps_.find<UserModel>(),
                                       *deps_.find<AccessControlModel>(), deps_.tryFind<net::UserService>(),
                                       kit::Translations::instance(), parent);
}

CommonSubscriptionPlanWidget* RegisteredHomePanels::choosePlan(QWidget* parent) {
    // This panel can be made without a subscription service, but not without the manager config.
    return new CommonSubscriptionPlanWidget(*deps_.find<ManagerConfig>(), deps_.tryFind<BaseSubService>(), parent);
}

CommonDeviceManagementWidget* RegisteredHomePanels::devices(const CommonDeviceManagementConfig& config,
                                                            QWidget* parent) {
    // The device service is required here, unlike in feedback(), where it may be null.
    return new CommonDeviceManagementWidget(*deps_.find<UserModel>(), *deps_.find<net::DeviceService>(), config,
                                            parent);
}

CommonMoreSettingsWidget* RegisteredHomePanels::moreSettings(QWidget* parent) {
    // Manager, logout handler and URL opener are optional; the panel's own config is left at its
    // defaults.
    return new CommonMoreSettingsWidget(*deps_.find<ManagerConfig>(), *deps_.find<UserModel>(),
                                        deps_.tryFind<DoroManager>(), deps_.tryFind<net::LogoutHandler>(),
                                        deps_.tryFind<ExternalUrlOpener>(), kit::Translations::instance(),
                                        CommonMoreSettingsConfig{}, parent);
}

CommonAccountSettingWidget* RegisteredHomePanels::accountSecurity(const CommonAccountSettingConfig& config,
                                                                  QWidget* parent) {
    // The panel's services come as one registered bundle, which must exist by now.
    return new CommonAccountSettingWidget(*deps_.find<AccountSettingServices>(), config, parent);
}

FeedbackServices RegisteredHomePanels::feedback() {
    // The order must match what FeedbackServices expects. The first three come from process-wide
    // instances, the others from the registry.
    return {NetworkWatch::instance(),         kit::Translations::instance(),       kit::Clock::instance(),
            deps_.tryFind<net::GrpcClient>(), deps_.tryFind<net::DeviceService>(), deps_.tryFind<ManagerConfig>()};
}

}  // namespace doro
