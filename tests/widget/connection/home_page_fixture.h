// The home page shown in a window, with the services its side panels embed.
#pragma once

#include "home_window.h"
#include "service_fakes.h"

#include "doro/common/utils/window_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "doro/pages/desktop_home_page.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "shared/base/external_url.h"
#include "shared/common/i18n/languages.h"
#include "shared/models/manager_config.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"

#include "engine/binary_messenger.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QLocale>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace hometest {

using namespace repostest;
using namespace doro;
using Reply = FakeManager::Reply;

// Stands in for the service that opens links: it keeps each URL in call order and opens nothing,
// so a test can compare the whole list.
class RecordingLauncher : public doro::UrlLauncher {
public:
    QList<QUrl> opened;
    void launch(const QUrl& url) override { opened.append(url); }
};

// The home page in a window over the real account services on the fake manager; the embedded
// screens find them in the registry.
class HomePageFixture : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // Registered before the window opens, because the side panels look their services up in
        // the registry. The launcher is a plain member of this fixture, so the registry may only
        // borrow it.
        putHomeServices(borrowed(model.get()), std::make_shared<ManagerConfig>(),
                        std::make_shared<AccessControlModel>(), borrowed(userService.get()),
                        borrowed(deviceService.get()), borrowed<doro::UrlLauncher>(&launcher));
        // Set before opening, so a UserGet sent while the page starts already gets this reply.
        manager->setReply("UserGet", Reply::ok(user("alice")));
        home.open();
    }

    void TearDown() override {
        // Reverse of SetUp: the window closes while its services are still registered, and the
        // registry entries go before the base fixture is torn down.
        home.close();
        removeHomeServices();
        ServicesFixture::TearDown();
    }

    static void settle() { HomeWindow::settle(); }
    // The page answers with a coroutine task; waitFor runs the event loop until it ends, then
    // settle lets the window catch up before any check.
    void select(HomeNavDestination d) {
        QCoro::waitFor(page->openPanelFromTray(static_cast<int>(d)));
        settle();
    }

    RecordingLauncher launcher;
    HomeWindow home;
    // These references must follow home, since members are initialised in declaration order. The
    // two below refer to pointers, so they show whatever home holds after open().
    QWidget& window = home.window;
    kit::OverlayLayer*& layer = home.layer;
    DesktopHomePage*& page = home.page;
};

}  // namespace hometest
