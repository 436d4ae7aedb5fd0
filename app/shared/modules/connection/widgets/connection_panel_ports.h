#pragma once

class AccessControlModel;
class AppVersionService;
class ConnectionToasts;
class ManagerConfig;
class TrafficStatsManager;
class UserModel;
class VirtualNetwork;
class VpnConnectionController;

namespace kit {
class Deps;
}

// What the connection panel reads and calls. `vpn`, `model`, `registry` and `traffic` are
// required; without `toasts` the disabled-tap toasts are not shown; without `access`, `user` or
// `config` the plan summary shows their start values; without `language` the locale decides.
struct ConnectionPanelPorts {
    VpnConnectionController* vpn = nullptr;
    VirtualNetwork* model = nullptr;
    // Where the stopwatch finds the VpnService of the running session.
    kit::Deps* registry = nullptr;
    TrafficStatsManager* traffic = nullptr;
    ConnectionToasts* toasts = nullptr;
    AccessControlModel* access = nullptr;
    UserModel* user = nullptr;
    ManagerConfig* config = nullptr;
    AppVersionService* language = nullptr;

    // The registered instances (the process-wide traffic statistics).
    static ConnectionPanelPorts fromDeps(kit::Deps& deps);
    bool complete() const { return vpn && model && registry && traffic; }
    bool isChinese() const;
};
