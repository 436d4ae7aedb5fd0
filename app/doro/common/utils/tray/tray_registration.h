#pragma once

namespace kit {
class Clock;
class Deps;
}  // namespace kit

namespace doro {

// The tray's signed-in status: registered under TrayController, LogoutTray and UserStatusSource.
void registerTrayController(kit::Deps& deps);

// The tray model and glue on the host's "menudock" channel, registered under TrayMenuManager and
// TrayManagerUtil and, for the root view and the home page, under TrayMenu, TrayIcon and
// HomeTray. Needs the TrayController, the VpnConnectionController and the VirtualNetwork; the
// tray's click guard runs on `clock`.
void registerTray(kit::Deps& deps, const kit::Clock& clock);

}  // namespace doro
