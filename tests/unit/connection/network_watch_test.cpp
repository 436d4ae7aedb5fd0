/*
 * Checks that reported link changes are gathered over a settle time, reduced to real links and
 * announced when the resulting set differs. The tests change a fake monitor, advance a fake clock
 * and then run the event loop, in that order, because the check behind an announcement is a
 * coroutine that needs the loop to finish.
 */
#include "shared/common/utils/network_watch.h"
#include "pump.h"

#include "kit/clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace {

class FakeMonitor : public ConnectivityMonitor {
public:
    QList<LinkType> links{LinkType::wifi};
    bool fail = false;
    // The throw happens inside the coroutine, so it is stored in the task and reaches whoever
    // awaits it.
    QCoro::Task<QList<LinkType>> checkConnectivity() override {
        if (fail) throw std::runtime_error("monitor failed");
        co_return links;
    }
    bool startWatching() override { return true; }
    void change(QList<LinkType> next) {
        // Stored before the signal goes out, so that a check asking the monitor again gets the new
        // links.
        links = next;
        emit changed(next);
    }
};

void settle() { dorotest::settle(5); }

// Members are destroyed in reverse order: the subscription first, then the event list its callback
// writes to, then the watch, and the clock last.
struct Watch {
    kit::FakeClock clock;
    FakeMonitor* monitor = new FakeMonitor;
    NetworkWatch watch{std::unique_ptr<ConnectivityMonitor>(monitor)};
    QList<LinkSet> events;
    kit::Subscription sub;

    Watch() {
        kit::Clock::setInstance(&clock);
        sub = watch.onRealNetworkChanged([this](const LinkSet& s) { events << s; });
        // Lets the first answer, Wi-Fi, arrive as the baseline, so that the list records only
        // changes made after it.
        settle();
    }
    ~Watch() { kit::Clock::setInstance(nullptr); }
    void changeAndSettle(QList<LinkType> next) {
        monitor->change(next);
        clock.advance(NetworkWatch::kSettleMs);
        settle();
    }
};

TEST(NetworkWatch, AnnouncesChangedSetsOfRealLinks) {
    using L = LinkType;
    Watch w;  // primed with Wi-Fi
    w.changeAndSettle({L::wifi, L::ethernet});
    w.changeAndSettle({L::ethernet});
    w.changeAndSettle({L::wifi});
    w.changeAndSettle({L::wifi, L::vpn});  // a VPN adapter is not a real link
    w.changeAndSettle({L::none});          // losing every link is never announced ...
    w.changeAndSettle({L::wifi});          // ... but the next link is
    // The last Wi-Fi entry equals the one announced before it; the loss of all links in between is
    // what makes it count as a change.
    EXPECT_EQ(w.events, (QList<LinkSet>{{L::wifi, L::ethernet}, {L::ethernet}, {L::wifi}, {L::wifi}}));
}

TEST(NetworkWatch, ABurstSettlesIntoOneCheck) {
    Watch w;
    w.monitor->change({LinkType::ethernet});
    w.clock.advance(100);
    w.monitor->change({LinkType::mobile});
    w.clock.advance(100);
    w.monitor->change({LinkType::ethernet, LinkType::mobile});
    // The wait restarts with each change: 200 ms have already passed since the first one, yet the
    // full settle time is still due after the third.
    w.clock.advance(NetworkWatch::kSettleMs - 1);
    settle();
    EXPECT_TRUE(w.events.isEmpty());
    w.clock.advance(1);
    settle();
    EXPECT_EQ(w.events, (QList<LinkSet>{{LinkType::ethernet, LinkType::mobile}}));
}

TEST(NetworkWatch, RealNetworkAnswers) {
    auto* monitor = new FakeMonitor;
    NetworkWatch watch{std::unique_ptr<ConnectivityMonitor>(monitor)};
    EXPECT_TRUE(watch.hasRealNetworkCached());  // before the monitor ever answered
    monitor->links = {LinkType::vpn};
    EXPECT_FALSE(QCoro::waitFor(watch.hasRealNetwork()));
    EXPECT_FALSE(watch.hasRealNetworkCached());
    monitor->links = {LinkType::none};
    EXPECT_FALSE(QCoro::waitFor(watch.hasRealNetwork()));
    // A monitor that throws counts as having a network, just like one that has not answered yet.
    // Only an answer without a real link gives false.
    monitor->fail = true;
    EXPECT_TRUE(QCoro::waitFor(watch.hasRealNetwork()));
}

TEST(NetworkWatch, TheMachinesOwnMonitorAnswers) {
    std::unique_ptr<ConnectivityMonitor> monitor = createConnectivityMonitor();
    const QList<LinkType> links = QCoro::waitFor(monitor->checkConnectivity());
    EXPECT_FALSE(links.isEmpty());
}

}  // namespace
