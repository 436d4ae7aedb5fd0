// What others await of the start-up: the end of the stale-service cleanup, and a failure of the
// start-up reaching the engine.
#include "doro/main/service_cleanup.h"
#include "doro/main/startup.h"
#include "pump.h"

#include "engine/engine.h"
#include "kit/async.h"
#include "kit/log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>

namespace {

// Answers every call once the test opens its gate; records the calls.
class GatedControl : public doro::ServiceControl {
public:
    QCoro::Task<doro::ServiceControlResult> run(const QStringList& arguments) override {
        calls << arguments.join(' ');
        kit::Completer<> gate = gate_;
        co_await gate;
        if (throws) throw std::runtime_error("control broke");
        doro::ServiceControlResult r;
        r.exitCode = 1060;  // no such service
        co_return r;
    }
    void open() { gate_.complete(); }
    QStringList calls;
    bool throws = false;

private:
    kit::Completer<> gate_;
};

void turn() { dorotest::settle(5); }

TEST(ServiceCleanupTest, DoneResumesWaitersOnlyOnceTheCleanupHasEnded) {
    for (const bool throws : {false, true}) {
        auto control = std::make_shared<GatedControl>();
        control->throws = throws;
        doro::ServiceCleanup cleanup(control);
        int resumed = 0;
        auto waiter = [&]() -> QCoro::Task<> {
            co_await cleanup.done();
            ++resumed;
        };
        kit::spawn(waiter());  // awaits before the start
        turn();
        EXPECT_EQ(resumed, 0);
        cleanup.start();
        cleanup.start();  // once
        kit::spawn(waiter());
        turn();
        EXPECT_EQ(control->calls, QStringList{"query doro_client"});
        EXPECT_FALSE(cleanup.isDone());
        EXPECT_EQ(resumed, 0) << "resumed while the query was still running";
        control->open();
        turn();
        // A failing cleanup ends all the same: a tunnel start awaiting it must go on.
        EXPECT_TRUE(cleanup.isDone()) << throws;
        EXPECT_EQ(resumed, 2) << throws;
        QCoro::waitFor(cleanup.done());  // at once when ended
    }
}

// A tunnel start pressed before the first frame starts the cleanup itself and waits for its end.
TEST(ServiceCleanupTest, FinishedStartsACleanupNotYetStarted) {
    auto control = std::make_shared<GatedControl>();
    doro::ServiceCleanup cleanup(control);
    StaleServiceCleanup& wait = cleanup;
    bool resumed = false;
    kit::spawn([&]() -> QCoro::Task<> {
        co_await wait.finished();
        resumed = true;
    }());
    turn();
    EXPECT_TRUE(cleanup.isStarted());
    EXPECT_EQ(control->calls, QStringList{"query doro_client"});
    EXPECT_FALSE(resumed);
    control->open();
    turn();
    EXPECT_TRUE(resumed);
}

TEST(SuperviseStartup, AFailureReachesTheEngineOnceAndSuccessStaysQuiet) {
    const struct {
        const char* name;
        int throws;  // 0 none, 1 std::exception, 2 anything else
        const char* reason;
    } cases[] = {
        {"ends", 0, nullptr},
        {"std exception", 1, "start-up failed: store broke"},
        {"other exception", 2, "start-up failed: unknown error"},
    };
    for (const auto& c : cases) {
        engine::Engine engine{engine::EngineProject{}};
        QStringList failures;
        QObject::connect(&engine, &engine::Engine::appFailed, [&](const QString& reason) { failures << reason; });
        auto step = [](int throws) -> QCoro::Task<> {
            kit::Completer<> later;
            later.complete();
            co_await later;
            if (throws == 1) throw std::runtime_error("store broke");
            if (throws == 2) throw 42;
        };
        QCoro::waitFor(doro::superviseStartup(step(c.throws), &engine));
        if (!c.reason) {
            EXPECT_TRUE(failures.isEmpty()) << c.name;
            EXPECT_NE(engine.state(), engine::Engine::State::Failed) << c.name;
        } else {
            EXPECT_EQ(failures, QStringList{c.reason}) << c.name;
            EXPECT_EQ(engine.state(), engine::Engine::State::Failed) << c.name;
        }
    }
    // Without an engine the failure is only logged.
    auto failing = []() -> QCoro::Task<> {
        throw std::runtime_error("alone");
        co_return;
    };
    EXPECT_NO_THROW(QCoro::waitFor(doro::superviseStartup(failing(), nullptr)));
}

}  // namespace
