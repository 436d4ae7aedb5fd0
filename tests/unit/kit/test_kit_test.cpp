// The shared test kit: the event-loop waits and the scoped registry.
#include "pump.h"
#include "scoped_registry.h"

#include "kit/clock.h"
#include "kit/deps.h"

#include <gtest/gtest-spi.h>

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace {

struct Probe {
    int value = 0;
};

TEST(PumpUntil, AnswersWhetherTheConditionCameToHoldWithinTheCap) {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(dorotest::pumpUntil([&] { return fired; }, 5000));

    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(dorotest::pumpUntil([] { return false; }, 50));
    EXPECT_GE(t.elapsed(), 50);
}

TEST(Settle, RunsQueuedCallsAndDeferredDeletesWhenAsked) {
    int calls = 0;
    QMetaObject::invokeMethod(
        qApp, [&] { ++calls; }, Qt::QueuedConnection);
    auto* doomed = new QObject;
    QPointer<QObject> watch(doomed);
    doomed->deleteLater();
    dorotest::settle(1, {.deferredDeletes = true});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(watch.isNull());
}

TEST(PumpFor, KeepsTheLoopTurningForTheTimeGiven) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    dorotest::pumpFor(60);
    EXPECT_GE(ticks, 3);
}

bool gNever = false;
int gCount = 0;

void verifyNever() { DORO_TRY_VERIFY_WITHIN(gNever, 30); }
void compareNever() { DORO_TRY_COMPARE_WITHIN(gCount, 2, 30); }

TEST(TryWaits, PassOnceTheConditionHoldsAndFailNamingItWhenItNeverDoes) {
    int count = 0;
    QTimer::singleShot(10, [&] { count = 2; });
    DORO_TRY_COMPARE(count, 2);
    bool flag = false;
    QTimer::singleShot(10, [&] { flag = true; });
    DORO_TRY_VERIFY(flag);

    EXPECT_FATAL_FAILURE(verifyNever(), "gNever");
    EXPECT_FATAL_FAILURE(compareNever(), "gCount");
}

TEST(ScopedRegistry, TakesOutWhatItPutAndUnsetsTheGlobalsLastFirst) {
    kit::FakeClock clock;
    Probe kept;
    QStringList order;
    {
        dorotest::ScopedRegistry registry;
        registry.put(std::make_shared<Probe>(Probe{1}));
        registry.putUnowned(&kept, QStringLiteral("tagged"));
        registry.setInstance<kit::Clock>(&clock);
        registry.onRestore([&] { order << QStringLiteral("first"); });
        registry.onRestore([&] { order << QStringLiteral("second"); });
        EXPECT_EQ(kit::Deps::instance().find<Probe>()->value, 1);
        EXPECT_EQ(kit::Deps::instance().find<Probe>(QStringLiteral("tagged")), &kept);
        EXPECT_TRUE(kit::Clock::instance().isFake());
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    EXPECT_FALSE(kit::Deps::instance().isRegistered<Probe>());
    EXPECT_FALSE(kit::Deps::instance().isRegistered<Probe>(QStringLiteral("tagged")));
    EXPECT_FALSE(kit::Clock::instance().isFake());
}

}  // namespace
