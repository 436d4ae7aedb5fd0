#pragma once

#include "log.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kit {

namespace detail {
// Resumes `h` on the next event-loop turn of the UI thread (at once when there is no event loop).
void resumeLater(std::coroutine_handle<> h);
void logEscaped(const QString& what, const QString& error);
}  // namespace detail

// Starts-and-forgets: keeps `task` running to its end and logs an exception that escapes it
// (tag "spawn", with `what` naming the task).
//
//   kit::spawn(serviceQuery(), "serviceQuery");
template <class T>
void spawn(QCoro::Task<T>&& task, QString what = {}) {
    [](QCoro::Task<T> t, QString name) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (const std::exception& e) {
            detail::logEscaped(name, QString::fromUtf8(e.what()));
        } catch (...) {
            detail::logEscaped(name, QStringLiteral("unknown exception"));
        }
    }(std::move(task), std::move(what));
}

// A one-shot result that any number of coroutines can await. Copies share the same result.
// Waiters resume on the next event-loop turn, never inside complete().
//
//   kit::Completer<QVariant> done;
//   ... later: done.complete(value);
//   QVariant v = co_await done;          // or co_await done.future()
template <class T = void>
class Completer {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    struct State {
        Stored value{};
        std::exception_ptr error;
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completer() : state_(std::make_shared<State>()) {}

    bool isCompleted() const { return state_->done; }

    // The first completion counts; later ones return false.
    template <class U = T>
    requires(!std::is_void_v<U>) bool complete(U value) {
        if (state_->done) return false;
        state_->value = std::move(value);
        finish();
        return true;
    }
    template <class U = T>
    requires std::is_void_v<U>
    bool complete() {
        if (state_->done) return false;
        finish();
        return true;
    }
    bool completeError(std::exception_ptr error) {
        if (state_->done) return false;
        state_->error = std::move(error);
        finish();
        return true;
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> s) : s_(std::move(s)) {}
        bool await_ready() const noexcept { return s_->done; }
        void await_suspend(std::coroutine_handle<> h) { s_->waiters.push_back(h); }
        T await_resume() {
            if (s_->error) std::rethrow_exception(s_->error);
            if constexpr (!std::is_void_v<T>) return *s_->value;
        }

    private:
        std::shared_ptr<State> s_;
    };
    Awaiter operator co_await() const { return Awaiter(state_); }

    QCoro::Task<T> future() const {
        Completer self = *this;
        co_return co_await self;
    }

private:
    void finish() {
        state_->done = true;
        auto waiters = std::move(state_->waiters);
        state_->waiters.clear();
        for (auto h : waiters) detail::resumeLater(h);
    }

    std::shared_ptr<State> state_;
};

// Runs at most one task at a time: a caller arriving while one runs awaits that run's result
// instead of starting another (its own `work` is not run).
//
//   kit::SingleFlight<bool> refresh;
//   bool ok = co_await refresh.run([this] { return doRefresh(); });
template <class T>
class SingleFlight {
public:
    bool running() const { return current_.has_value(); }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> work) {
        if (current_) {
            Completer<T> pending = *current_;
            co_return co_await pending;
        }
        Completer<T> mine;
        current_ = mine;
        auto flag = alive_;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work();
                if (*flag) current_.reset();
                mine.complete();
            } else {
                T result = co_await work();
                if (*flag) current_.reset();
                mine.complete(result);
                co_return result;
            }
        } catch (...) {
            if (*flag) current_.reset();
            mine.completeError(std::current_exception());
            throw;
        }
    }

    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;
    ~SingleFlight() { *alive_ = false; }

private:
    std::optional<Completer<T>> current_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A generation counter: each new attempt takes next(); a result is used only when its
// generation is still current.
//
//   const auto gen = loads_.next();
//   auto data = co_await fetch();
//   if (!loads_.isCurrent(gen)) co_return;   // a newer attempt started meanwhile
class Generation {
public:
    quint64 next() { return ++current_; }
    quint64 current() const { return current_; }
    bool isCurrent(quint64 generation) const { return generation == current_; }
    // Makes every generation handed out so far stale.
    void invalidate() { ++current_; }

private:
    quint64 current_ = 0;
};

}  // namespace kit
