#pragma once

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <exception>
#include <functional>
#include <string>
#include <utility>

// Event-loop waits every test may use: the loop turns (so queued calls, timers and resumed
// coroutines run) until a condition holds or a cap passes.
namespace dorotest {

// How one turn of the loop runs: the longest time processEvents() may keep going (0: one pass
// over what is queued) and whether objects deleted with deleteLater() go at the end of the turn.
struct Turn {
    int maxMs = 0;
    bool deferredDeletes = false;
};

// Turns the event loop until `done` holds or `timeoutMs` have passed; answers whether it holds.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000, Turn turn = {.maxMs = 10});

// Turns the event loop `rounds` times, each turn as `turn` says.
void settle(int rounds = 5, Turn turn = {});

// Turns the event loop for `ms` without sleeping the thread between turns.
void pumpFor(int ms);

// The text of what `task` threw, or "" when it finished (QCoro::waitFor never returns for a task
// that throws).
template <class T>
std::string thrownBy(QCoro::Task<T> task) {
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<std::string> {
        try {
            co_await t;
        } catch (const std::exception& e) {
            co_return std::string(e.what()).empty() ? std::string("exception") : std::string(e.what());
        } catch (...) {
            co_return std::string("exception");
        }
        co_return std::string();
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}

}  // namespace dorotest

// Turns the event loop until `expr` holds (for at most 10 s, or the milliseconds given second);
// when it does not, fails the test naming the expression and returns from the calling function, as
// ASSERT_TRUE does. The loop turns are what queued calls and resumed coroutines need to run.
#define DORO_TRY_VERIFY_WITHIN(expr, timeoutMs) \
    ASSERT_TRUE(::dorotest::pumpUntil([&]() -> bool { return static_cast<bool>(expr); }, (timeoutMs))) << #expr
#define DORO_TRY_VERIFY(expr) DORO_TRY_VERIFY_WITHIN(expr, 10000)

// Turns the event loop until `actual == expected` (for at most 10 s, or the milliseconds given
// third), then compares them as ASSERT_EQ does.
#define DORO_TRY_COMPARE_WITHIN(actual, expected, timeoutMs)                                  \
    do {                                                                                      \
        ::dorotest::pumpUntil([&]() -> bool { return (actual) == (expected); }, (timeoutMs)); \
        ASSERT_EQ(actual, expected);                                                          \
    } while (false)
#define DORO_TRY_COMPARE(actual, expected) DORO_TRY_COMPARE_WITHIN(actual, expected, 10000)
