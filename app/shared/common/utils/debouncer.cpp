/*
 * Runs the first action at once and drops further calls until a one-shot timer, started after the
 * action returns, arms it again. cancel() ends that wait immediately.
 */
#include "shared/common/utils/debouncer.h"

#include "kit/clock.h"

Debouncer::Debouncer() = default;
Debouncer::~Debouncer() = default;

void Debouncer::call(const std::function<void()>& action) {
    if (!armed_) return;
    // Cleared before the action runs, so a call made from inside it is dropped.
    armed_ = false;
    if (action) action();
    timer_.reset();
    timer_ = std::make_unique<kit::Timer>();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &kit::Timer::timeout, [this] { armed_ = true; });
    timer_->start(kIntervalMs);
}

void Debouncer::cancel() {
    armed_ = true;
    timer_.reset();
}
