#pragma once

#include "subscription.h"

#include <QList>
#include <QObject>

#include <functional>
#include <utility>

namespace kit {

// A reactive value: set() notifies the listeners only when the new value differs from the old one.
//
//   kit::Rx<int> count{0};
//   subs += count.listen([](const int& v) { ... });   // called on every change
//   count.listen(this, [this](const int& v) { ... }); // lives as long as `this`
template <class T>
class Rx {
public:
    Rx() = default;
    explicit Rx(T initial) : value_(std::move(initial)) {}
    Rx(const Rx&) = delete;
    Rx& operator=(const Rx&) = delete;

    const T& value() const { return value_; }
    const T& operator()() const { return value_; }

    // Returns true when the value changed (and the listeners were told).
    bool set(T v) {
        if (v == value_) return false;
        value_ = std::move(v);
        changed_.notify(value_);
        return true;
    }
    Rx& operator=(T v) {
        set(std::move(v));
        return *this;
    }
    // Changes the value in place and notifies unconditionally.
    void update(const std::function<void(T&)>& fn) {
        fn(value_);
        changed_.notify(value_);
    }
    // Notifies with the current value even though it did not change.
    void refresh() { changed_.notify(value_); }

    [[nodiscard]] Subscription listen(std::function<void(const T&)> fn) { return changed_.listen(std::move(fn)); }
    // A listener that lives until `context` is destroyed.
    void listen(QObject* context, std::function<void(const T&)> fn) {
        Subscription s = changed_.listen(std::move(fn));
        s.bindTo(context);
        s.detach();
    }
    int listenerCount() const { return changed_.count(); }

private:
    T value_{};
    Listeners<T> changed_;
};

// A reactive list: every mutation notifies; assign() only when the contents differ.
template <class T>
class RxList {
public:
    RxList() = default;
    explicit RxList(QList<T> items) : items_(std::move(items)) {}
    RxList(const RxList&) = delete;
    RxList& operator=(const RxList&) = delete;

    const QList<T>& value() const { return items_; }
    const QList<T>& operator()() const { return items_; }
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    const T& at(qsizetype i) const { return items_.at(i); }

    bool assign(QList<T> items) {
        if (items == items_) return false;
        items_ = std::move(items);
        changed_.notify(items_);
        return true;
    }
    void append(T item) {
        items_.append(std::move(item));
        changed_.notify(items_);
    }
    void insert(qsizetype i, T item) {
        items_.insert(i, std::move(item));
        changed_.notify(items_);
    }
    void replace(qsizetype i, T item) {
        if (items_.at(i) == item) return;
        items_.replace(i, std::move(item));
        changed_.notify(items_);
    }
    void removeAt(qsizetype i) {
        items_.removeAt(i);
        changed_.notify(items_);
    }
    // Removes every element equal to `item`; notifies only when one was removed.
    bool removeAll(const T& item) {
        if (items_.removeAll(item) == 0) return false;
        changed_.notify(items_);
        return true;
    }
    void clear() {
        if (items_.isEmpty()) return;
        items_.clear();
        changed_.notify(items_);
    }
    void update(const std::function<void(QList<T>&)>& fn) {
        fn(items_);
        changed_.notify(items_);
    }
    void refresh() { changed_.notify(items_); }

    [[nodiscard]] Subscription listen(std::function<void(const QList<T>&)> fn) {
        return changed_.listen(std::move(fn));
    }
    void listen(QObject* context, std::function<void(const QList<T>&)> fn) {
        Subscription s = changed_.listen(std::move(fn));
        s.bindTo(context);
        s.detach();
    }

private:
    QList<T> items_;
    Listeners<QList<T>> changed_;
};

}  // namespace kit
