#include "host/host_plugins.h"

#include <gtest/gtest.h>

namespace {

// The window's own plug-ins come first and the tunnel last, after everything it may rely on.
TEST(HostPlugins, RegisteredInTheFixedOrderWithTheTunnelLast) {
    EXPECT_EQ(host::hostPluginOrder(),
              (QStringList{"FramelessWindowPlugin", "FileSelectorPlugin", "LocalAuthPlugin", "MenuDockPlugin",
                           "UrlLauncherPlugin", "WindowManagerPlugin", "TunnelPlugin"}));
}

}  // namespace
