// The home page with its rail, the connection panel over the real connection controller, and each
// side panel open, over the real account services.
#include "connection_panel_fixture.h"
#include "home_page_fixture.h"
#include "shots.h"

#include "doro/pages/desktop_home_side_panel.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"
#include "shared/modules/more_settings/common_more_settings_widget.h"
#include "shared/modules/my_subscribe/common_my_subscribe_controller.h"

namespace {

using namespace paneltest;
using doro::DesktopHomePage;
using doro::DesktopHomeSidePanel;
using doro::HomeNavDestination;

// The serial number is derived from the id, so "d-me" gets "serial-d-me". Connected and current
// are separate flags: a device can be online without being the one in use.
pb::Device::Info device(const std::string& id, const std::string& name, bool connected, bool current) {
    pb::Device::Info d;
    d.set_id(id);
    d.set_name(name);
    d.set_serial_number("serial-" + id);
    d.set_connected(connected);
    d.set_current(current);
    d.set_category(7);
    d.set_os("windows");
    return d;
}

// The home page in a 640 x 732 window as the app builds it: the services its side panels embed
// and the connection controller its connection panel follows, all in the registry.
class HomeScreens : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        screens::setLanguage(QStringLiteral("en"));
        // The objects belong to the fixture, so the registry only borrows them; TearDown() has to
        // take them out before the fixture frees them.
        hometest::putHomeServices(hometest::borrowed(model.get()), hometest::borrowed(&managerConfig),
                                  hometest::borrowed(&access), hometest::borrowed(userService.get()),
                                  hometest::borrowed(deviceService.get()),
                                  hometest::borrowed<doro::UrlLauncher>(&launcher));
        kit::Deps& deps = kit::Deps::instance();
        deps.put<VpnConnectionController>(hometest::borrowed(controller.get()), {}, true);
        deps.put<VirtualNetwork>(hometest::borrowed(&vn), {}, true);
        deps.put<ConnectionToasts>(hometest::borrowed<ConnectionToasts>(&toasts), {}, true);
        // Goes in without borrowed() because session is a shared pointer already, so the registry
        // holds a share of it.
        deps.put<VpnService>(session, {}, true);
        auto devices = std::make_shared<pb::Device::List>();
        *devices->add_device_infos() = device("d-me", "This PC", true, true);
        *devices->add_device_infos() = device("d-laptop", "Work laptop", false, false);
        // The device list is in place before the page opens, so the devices panel has something to
        // show whenever it asks.
        manager->setReply("DeviceList", Reply::ok(devices));
        // Restored before home.open(), so the connection panel already has a network and a node
        // when it is built.
        restoreWith({network("net-1", "Office", 2), network("net-2", "Lab", 0)},
                    {node("n1", "Tokyo"), node("n2", "Frankfurt")});
        home.open();
        // The pointer exists only once open() has run, and it dangles after home.close() in
        // TearDown().
        page = home.page;
    }

    void TearDown() override {
        // The page goes first, while the services it uses are still registered, and the layer
        // handed over comes back into force. Then the registry is emptied in reverse order, and
        // last the base fixture tears down the objects it had lent out.
        home.close(layer);
        kit::Deps& deps = kit::Deps::instance();
        deps.remove<VpnService>({}, true);
        deps.remove<ConnectionToasts>({}, true);
        deps.remove<VirtualNetwork>({}, true);
        deps.remove<VpnConnectionController>({}, true);
        hometest::removeHomeServices();
        PanelFixture::TearDown();
    }

    void select(HomeNavDestination d) {
        // Goes through the call meant for the tray, which takes the destination as an int, and
        // waits for its task to end before settling.
        QCoro::waitFor(page->openPanelFromTray(static_cast<int>(d)));
        screens::settle(20);
    }
    void shot(const QString& name) {
        // The window stays open from one language to the next; the callback only lets it settle
        // before each picture.
        EXPECT_TRUE(screens::render(&home.window, QStringLiteral("home"), name, [] { screens::settle(20); }))
            << name.toStdString();
    }

    hometest::RecordingLauncher launcher;
    hometest::HomeWindow home;
    DesktopHomePage* page = nullptr;
};

TEST_F(HomeScreens, TheRailAndEverySidePanel) {
    // Found once and used for the whole test, since the side panel stays while its content changes
    // with each selection.
    auto* side = page->sidePanel()->findChild<DesktopHomeSidePanel*>();
    ASSERT_NE(side, nullptr);
    // The connection panel is there, with the restored network and node.
    EXPECT_NE(page->findChild<CommonConnectionWidget*>(), nullptr);
    shot(QStringLiteral("home_closed"));
    select(HomeNavDestination::mySubscription);
    shot(QStringLiteral("side_my_subscription"));
    ASSERT_NE(side->mySubscribeController(), nullptr);
    // The upgrade is requested on the controller and not by a click; the panel then moves on to
    // choosing a plan.
    side->mySubscribeController()->requestUpgrade();
    screens::settle(20);
    shot(QStringLiteral("side_choose_plan"));
    select(HomeNavDestination::loginDevices);
    shot(QStringLiteral("side_devices"));
    select(HomeNavDestination::moreSettings);
    shot(QStringLiteral("side_more_settings"));
    // content() may be null when no panel is open. That gives a null settings pointer, and the
    // assertion below reports it before anything is dereferenced.
    auto* settings = side->content() ? side->content()->findChild<doro::CommonMoreSettingsWidget*>() : nullptr;
    ASSERT_NE(settings, nullptr);
    // Sends the action the settings widget emits for this entry, so the navigation is tested
    // without depending on where the entry is drawn.
    settings->controller()->emitUiAction(doro::UiActionType::accountSettingNavigateToAccountSecurity);
    screens::settle(20);
    shot(QStringLiteral("side_account_security"));
    // Leaves account security, which brings the settings back into the side panel.
    page->setShowAccountSecurity(false);
    screens::settle(20);
    // Looked up again because the content was switched in between, so the earlier pointer may no
    // longer be valid.
    settings = side->content()->findChild<doro::CommonMoreSettingsWidget*>();
    ASSERT_NE(settings, nullptr);
    settings->controller()->emitUiAction(doro::UiActionType::moreSettingsNavigateToFeedback);
    screens::settle(20);
    shot(QStringLiteral("side_feedback"));
}

}  // namespace
