#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QObject;

namespace kit {

// A handle on one listener. Cancelling (explicitly or by destruction) removes the listener; only
// the first cancel does anything. Move-only. detach() lets the listener live as long as its source.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, {})) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            cancel();
            cancel_ = std::exchange(o.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto fn = std::exchange(cancel_, {})) fn();
    }
    void detach() { cancel_ = {}; }
    bool active() const { return static_cast<bool>(cancel_); }

    // Ties the subscription to `context`: it is cancelled when `context` is destroyed.
    void bindTo(QObject* context);

private:
    std::function<void()> cancel_;
};

// The subscriptions a view or controller holds; cancelled together, in the order taken.
class Subscriptions {
public:
    Subscriptions() = default;
    Subscriptions(const Subscriptions&) = delete;
    Subscriptions& operator=(const Subscriptions&) = delete;
    ~Subscriptions() { cancelAll(); }

    void add(Subscription s) { items_.push_back(std::move(s)); }
    Subscriptions& operator+=(Subscription s) {
        add(std::move(s));
        return *this;
    }
    void cancelAll() {
        auto items = std::move(items_);
        items_.clear();
        for (auto& s : items) s.cancel();
    }
    int size() const { return static_cast<int>(items_.size()); }

private:
    std::vector<Subscription> items_;
};

// A list of listeners of one event. notify() calls the listeners in the order they subscribed,
// over a snapshot: a listener added during delivery waits for the next one, a listener cancelled
// during delivery is not called any more.
template <class... Args>
class Listeners {
public:
    using Fn = std::function<void(const Args&...)>;

    Listeners() = default;
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    Subscription listen(Fn fn) {
        auto entry = std::make_shared<Entry>(Entry{std::move(fn), true});
        state_->entries.push_back(entry);
        std::weak_ptr<State> weak = state_;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weak, weakEntry]() {
            auto state = weak.lock();
            auto e = weakEntry.lock();
            if (!state || !e) return;
            e->alive = false;
            std::erase(state->entries, e);
        });
    }

    void notify(const Args&... args) const {
        const auto snapshot = state_->entries;
        for (const auto& e : snapshot)
            if (e->alive) e->fn(args...);
    }

    int count() const { return static_cast<int>(state_->entries.size()); }
    void clear() {
        for (auto& e : state_->entries) e->alive = false;
        state_->entries.clear();
    }

private:
    struct Entry {
        Fn fn;
        bool alive;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kit
