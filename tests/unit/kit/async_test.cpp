#include "kit/async.h"
#include "kit/async_mutex.h"
#include "kit/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace {

struct LogCapture {
    LogCapture() {
        kit::setLogSink([this](kit::LogLevel level, const QString& tag, const QString& message) {
            lines << QString("%1|%2|%3").arg(int(level)).arg(tag, message);
        });
    }
    ~LogCapture() { kit::setLogSink({}); }
    QStringList lines;
};

// QCoro::waitFor does not pass exceptions on: catch inside and report whether one came.
template <class T>
QCoro::Task<bool> throwsRuntimeError(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (const std::runtime_error&) {
        co_return true;
    }
    co_return false;
}

QCoro::Task<> failAfter(kit::Completer<> gate) {
    co_await gate;
    throw std::runtime_error("boom");
}

TEST(Spawn, KeepsTheTaskRunningAndLogsWhatEscapes) {
    LogCapture log;
    kit::Completer<> gate;
    kit::spawn(failAfter(gate), "worker");
    gate.complete();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0], QString("%1|spawn|Unhandled error in worker: boom").arg(int(kit::LogLevel::Error)));
}

TEST(Completer, WaitersResumeLaterWithTheFirstResult) {
    kit::Completer<int> c;
    int got = 0;
    auto waiter = [](kit::Completer<int> c, int* out) -> QCoro::Task<> { *out = co_await c; };
    auto task = waiter(c, &got);
    EXPECT_TRUE(c.complete(7));
    EXPECT_FALSE(c.complete(8));
    EXPECT_EQ(got, 0);  // not inside complete()
    QCoro::waitFor(task);
    EXPECT_EQ(got, 7);
    EXPECT_EQ(QCoro::waitFor(c.future()), 7);
}

TEST(Completer, ErrorReachesTheAwaiter) {
    kit::Completer<int> c;
    c.completeError(std::make_exception_ptr(std::runtime_error("bad")));
    EXPECT_TRUE(QCoro::waitFor(throwsRuntimeError(c.future())));
}

TEST(SingleFlight, SecondCallerSharesTheRunningTask) {
    kit::SingleFlight<int> flight;
    kit::Completer<> gate;
    int runs = 0;
    auto work = [&]() -> QCoro::Task<int> {
        ++runs;
        co_await gate;
        co_return 42;
    };
    auto a = flight.run(work);
    auto b = flight.run(work);
    EXPECT_TRUE(flight.running());
    gate.complete();
    EXPECT_EQ(QCoro::waitFor(a), 42);
    EXPECT_EQ(QCoro::waitFor(b), 42);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(flight.running());
    kit::Completer<> open;
    open.complete();
    gate = open;
    EXPECT_EQ(QCoro::waitFor(flight.run(work)), 42);
    EXPECT_EQ(runs, 2);
}

TEST(SingleFlight, FailureReachesEveryCallerAndClears) {
    kit::SingleFlight<int> flight;
    kit::Completer<> gate;
    auto work = [&]() -> QCoro::Task<int> {
        co_await gate;
        throw std::runtime_error("x");
    };
    auto a = flight.run(work);
    auto b = flight.run(work);
    gate.complete();
    EXPECT_TRUE(QCoro::waitFor(throwsRuntimeError(std::move(a))));
    EXPECT_TRUE(QCoro::waitFor(throwsRuntimeError(std::move(b))));
    EXPECT_FALSE(flight.running());
}

TEST(SingleFlight, VoidTasksShareToo) {
    kit::SingleFlight<void> flight;
    kit::Completer<> gate;
    int runs = 0;
    auto work = [&]() -> QCoro::Task<> {
        ++runs;
        co_await gate.future();
    };
    auto a = flight.run(work);
    auto b = flight.run(work);
    gate.complete();
    QCoro::waitFor(a);
    QCoro::waitFor(b);
    EXPECT_EQ(runs, 1);
}

TEST(Generation, OnlyTheLatestIsCurrent) {
    kit::Generation g;
    const auto first = g.next();
    const auto second = g.next();
    EXPECT_FALSE(g.isCurrent(first));
    EXPECT_TRUE(g.isCurrent(second));
    g.invalidate();
    EXPECT_FALSE(g.isCurrent(second));
}

TEST(AsyncMutex, SectionsRunOneAtATimeInArrivalOrder) {
    kit::AsyncMutex mutex;
    QStringList order;
    kit::Completer<> gate;
    auto section = [&](QString name, bool wait) -> QCoro::Task<> {
        auto lock = co_await mutex.lock();
        order << name + " in";
        if (wait) co_await gate;
        order << name + " out";
    };
    auto a = section("a", true);
    auto b = section("b", false);
    auto c = section("c", false);
    EXPECT_EQ(mutex.waiting(), 2);
    gate.complete();
    QCoro::waitFor(a);
    QCoro::waitFor(b);
    QCoro::waitFor(c);
    EXPECT_EQ(order, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
}

TEST(FakeClock, SleepForResumesWhenTimeAdvances) {
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    bool done = false;
    auto t = [](bool* d) -> QCoro::Task<> {
        co_await kit::sleepFor(3000);
        *d = true;
    }(&done);
    clock.advance(2999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1);
    QCoro::waitFor(t);
    EXPECT_TRUE(done);
    kit::Clock::setInstance(nullptr);
}

}  // namespace
