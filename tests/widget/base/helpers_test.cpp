/*
 * Checks the small shared widget helpers, the app-wide event bus and the gate that opens external
 * links. Width classes and link decisions are compared row by row from tables, while the other
 * tests drive real widgets and count callbacks. A rebuild asked for during a build, and the
 * delivery of a fired event, wait for processEvents(), so a check before that call proves the
 * delay and one after it proves the result. The link test changes process-wide state, a launcher
 * in kit::Deps and the log sink, and clears both before it ends.
 */
#include "shared/base/app_event_bus.h"
#include "shared/base/part_refresh_widget.h"
#include "shared/base/responsive_utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

namespace {

using doro::ResponsiveDeviceType;
using doro::ResponsiveUtils;

TEST(ResponsiveUtils, WidthClassWithHysteresis) {
    struct Case {
        int width;
        std::optional<ResponsiveDeviceType> previous;
        ResponsiveDeviceType expected;
    };
    const auto phone = ResponsiveDeviceType::phoneSize;
    const auto pad = ResponsiveDeviceType::padSize;
    // With no previous class the cut is at 500. A known class holds through the band from 481 to
    // 519, so 519 stays phone but 520 turns to pad, and 481 stays pad but 480 turns to phone.
    const Case cases[] = {
        {499, std::nullopt, phone}, {500, std::nullopt, pad},   {519, phone, phone}, {520, phone, pad}, {481, pad, pad},
        {480, pad, phone},          {384, std::nullopt, phone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResponsiveUtils::layoutTypeFromSize(QSize(c.width, 700), c.previous), c.expected) << c.width;
}

TEST(ResponsiveUtils, ContextUsesTheWindowAndDialogWidthIsFixed) {
    QWidget window;
    window.resize(640, 732);
    // The child is only 100 wide, which alone would count as a phone, so isPad() being true shows
    // that the 640 of its window decides.
    auto* child = new QWidget(&window);
    child->resize(100, 100);
    EXPECT_TRUE(ResponsiveUtils::isPad(child));
    EXPECT_EQ(doro::DialogWidthUtil::resolveStandardDialogWidth(child), 320);
    window.resize(384, 732);
    EXPECT_FALSE(ResponsiveUtils::isPad(child));
    EXPECT_EQ(doro::DialogWidthUtil::resolveStandardDialogWidth(child), 320);
}

TEST(CustomGestureDetector, TapCallsBackWithPointingHand) {
    int taps = 0;
    doro::CustomGestureDetector detector(new QLabel("tap me"), [&] { ++taps; });
    detector.resize(100, 40);
    detector.show();
    EXPECT_EQ(detector.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&detector, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(PartRefreshWidght, RefreshDuringBuildRunsAfterTheEvent) {
    bool refreshInBuild = true;
    doro::PartRefreshWidght holder([&](QWidget*, const std::function<void()>& refresh) -> QWidget* {
        if (refreshInBuild) {
            // Cleared before refresh() is called, so a rebuild that did run inside this build
            // would not recurse without end.
            refreshInBuild = false;
            refresh();  // must not rebuild inside this build
        }
        return new QLabel("content");
    });
    EXPECT_EQ(holder.buildCount(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(holder.buildCount(), 2);
    holder.refresh();  // outside a build: at once
    EXPECT_EQ(holder.buildCount(), 3);
    holder.dispose();
    holder.refresh();
    EXPECT_EQ(holder.buildCount(), 3);
}

TEST(AppEventBus, DeliversLaterByTypeToThoseSubscribedWhenFired) {
    auto& bus = doro::AppEventBus::instance();
    // Delivery comes later, but the receivers are those subscribed at this moment, so the handlers
    // added below must not get this event.
    bus.fire(doro::ConnectionHealthyEvent{});  // nobody listens yet
    int healthy = 0, unhealthy = 0;
    kit::Subscription h = bus.on<doro::ConnectionHealthyEvent>([&](const auto&) { ++healthy; });
    kit::Subscription u = bus.on<doro::ConnectionUnhealthyEvent>([&](const auto&) { ++unhealthy; });
    QCoreApplication::processEvents();
    EXPECT_EQ(healthy, 0);
    bus.fire(doro::ConnectionHealthyEvent{});
    EXPECT_EQ(healthy, 0);  // never inside fire()
    QCoreApplication::processEvents();
    EXPECT_EQ(healthy, 1);
    EXPECT_EQ(unhealthy, 0);
    // The event is already waiting when its subscription is cancelled, and a cancelled handler
    // must not get it even then.
    bus.fire(doro::ConnectionHealthyEvent{});
    h.cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(healthy, 1);
}

}  // namespace

#include "shared/base/external_url.h"

#include "kit/deps.h"
#include "kit/log.h"

namespace {

TEST(ExternalUrl, OnlyHttpsOpensAndTheRestIsRefusedAndLogged) {
    struct Launcher : doro::UrlLauncher {
        QList<QUrl> opened;
        void launch(const QUrl& url) override { opened << url; }
    };
    auto launcher = std::make_shared<Launcher>();
    // Refers to the list inside the launcher. The local shared pointer keeps that list alive after
    // the launcher is removed from kit::Deps.
    QList<QUrl>& opened = launcher->opened;
    QStringList logged;
    kit::Deps::instance().put<doro::UrlLauncher>(launcher);
    kit::setLogSink([&](kit::LogLevel, const QString&, const QString& m) { logged << m; });
    struct Case {
        const char* url;
        doro::ExternalUrlPolicy policy;
        bool opens;
    };
    // The case of the scheme does not matter. The looser policy adds plain http and nothing more,
    // so script and file addresses stay refused, as do https without a host and text without a
    // scheme.
    const Case cases[] = {
        {"https://portal.example.com/service/doro/portal/home", doro::ExternalUrlPolicy::httpsOnly, true},
        {"HTTPS://example.com", doro::ExternalUrlPolicy::httpsOnly, true},
        {"http://example.com", doro::ExternalUrlPolicy::httpsOnly, false},
        {"http://example.com", doro::ExternalUrlPolicy::httpsOrFixedHttp, true},
        {"javascript:alert(1)", doro::ExternalUrlPolicy::httpsOrFixedHttp, false},
        {"file:///etc/passwd", doro::ExternalUrlPolicy::httpsOrFixedHttp, false},
        {"https:///nohost", doro::ExternalUrlPolicy::httpsOnly, false},
        {"example.com/page", doro::ExternalUrlPolicy::httpsOnly, false},
        {"", doro::ExternalUrlPolicy::httpsOnly, false},
    };
    for (const Case& c : cases) {
        opened.clear();
        logged.clear();
        EXPECT_EQ(doro::openExternalUrl(QUrl(c.url), c.policy), c.opens) << c.url;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
        EXPECT_EQ(logged.size(), c.opens ? 0 : 1) << c.url;
    }
    kit::Deps::instance().remove<doro::UrlLauncher>();
    logged.clear();
    EXPECT_FALSE(doro::openExternalUrl(QUrl("https://example.com")));  // no launcher: refused
    EXPECT_EQ(logged.size(), 1);
    // The sink writes to a local list by reference, so it has to be gone before the test returns.
    kit::setLogSink({});
}

}  // namespace
