// The home page shown in a window, with the services its side panels embed.
#pragma once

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
        kit::Deps& deps = kit::Deps::instance();
        deps.put<UserModel>(std::shared_ptr<UserModel>(model.get(), [](UserModel*) {}), {}, true);
        deps.put<ManagerConfig>(std::make_shared<ManagerConfig>(), {}, true);
        deps.put<AccessControlModel>(std::make_shared<AccessControlModel>(), {}, true);
        deps.put<net::UserService>(std::shared_ptr<net::UserService>(userService.get(), [](net::UserService*) {}), {},
                                   true);
        deps.put<net::DeviceService>(
            std::shared_ptr<net::DeviceService>(deviceService.get(), [](net::DeviceService*) {}), {}, true);
        deps.put<doro::UrlLauncher>(std::shared_ptr<doro::UrlLauncher>(&launcher, [](doro::UrlLauncher*) {}), {}, true);
        manager->setReply("UserGet", Reply::ok(user("alice")));
        window.setFixedSize(640, 732);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        WindowManager::setInstance(&wm);
        doro::WindowManagerUtil::resetInstanceForTest();
        layer = new kit::OverlayLayer(&window);
        kit::OverlayLayer::setInstance(layer);
        page = new DesktopHomePage({});
        stack->addWidget(page);
        kit::mount(page);
        window.show();
        settle();
    }

    void TearDown() override {
        layer->closeAllDialogs();
        settle();
        page->dispose();
        delete page;
        settle();
        kit::OverlayLayer::setInstance(nullptr);
        doro::WindowManagerUtil::resetInstanceForTest();
        WindowManager::setInstance(nullptr);
        kit::Deps& deps = kit::Deps::instance();
        deps.remove<doro::UrlLauncher>({}, true);
        deps.remove<net::DeviceService>({}, true);
        deps.remove<net::UserService>({}, true);
        deps.remove<AccessControlModel>({}, true);
        deps.remove<ManagerConfig>({}, true);
        deps.remove<UserModel>({}, true);
        ServicesFixture::TearDown();
    }

    static void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    void select(HomeNavDestination d) {
        QCoro::waitFor(page->openPanelFromTray(static_cast<int>(d)));
        settle();
    }

    RecordingLauncher launcher;
    engine::MessengerHub hub;
    QWidget window;
    QStackedWidget* stack = new QStackedWidget(&window);
    window_manager::WindowManagerPlugin plugin{hub.nativeSide(), &window};
    WindowManager wm{hub.appSide()};
    kit::OverlayLayer* layer = nullptr;
    DesktopHomePage* page = nullptr;
};

}  // namespace hometest
