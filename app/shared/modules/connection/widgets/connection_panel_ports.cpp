/*
 * Gathers the objects the connection panel works with from one dependency registry and answers
 * which language applies. Gathering does not check the result; complete() tells whether the
 * required ones are there.
 */
#include "shared/modules/connection/widgets/connection_panel_ports.h"

#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/deps.h"

#include <QLocale>

ConnectionPanelPorts ConnectionPanelPorts::fromDeps(kit::Deps& deps) {
    ConnectionPanelPorts p;
    p.vpn = deps.tryFind<VpnConnectionController>();
    p.model = deps.tryFind<VirtualNetwork>();
    // The registry is kept by address, so it must outlive these ports.
    p.registry = &deps;
    p.traffic = &TrafficStatsManager::instance();
    p.toasts = deps.tryFind<ConnectionToasts>();
    p.access = deps.tryFind<AccessControlModel>();
    p.user = deps.tryFind<UserModel>();
    p.config = deps.tryFind<ManagerConfig>();
    p.language = deps.tryFind<AppVersionService>();
    return p;
}

bool ConnectionPanelPorts::isChinese() const {
    // The service's answer wins when there is one; otherwise the default QLocale is judged by the
    // service's static rule.
    if (language) return language->isChinese();
    return AppVersionService::isChineseLocale(QLocale());
}
