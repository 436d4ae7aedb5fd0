/*
 * Races a task against a single-shot timer through one shared completer, and the first to report
 * decides the result.
 */
#include "shared/net/stream/bounded_wait.h"

#include "kit/async.h"
#include "kit/clock.h"

#include <exception>
#include <memory>

QCoro::Task<bool> waitAtMost(QCoro::Task<> task, qint64 ms) {
    kit::Completer<bool> outcome;
    auto timer = std::make_unique<kit::Timer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &kit::Timer::timeout, [outcome]() mutable { outcome.complete(false); });
    timer->start(ms);
    // The lambda captures nothing and takes the task as a parameter, because captures would die
    // with the lambda object while its coroutine is still suspended.
    kit::spawn(
        [](QCoro::Task<> t, kit::Completer<bool> done) -> QCoro::Task<> {
            try {
                co_await std::move(t);
                done.complete(true);
            } catch (...) {
                done.completeError(std::current_exception());
            }
        }(std::move(task), outcome),
        QStringLiteral("bounded wait"));
    co_return co_await outcome;
}
