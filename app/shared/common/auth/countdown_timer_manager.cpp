#include "shared/common/auth/countdown_timer_manager.h"

#include "kit/clock.h"

CountDownTimerManager::CountDownTimerManager(QObject* parent) : QObject(parent) {}

CountDownTimerManager::~CountDownTimerManager() = default;

void CountDownTimerManager::startCountdown(int seconds) {
    if (isCounting()) return;
    isCounting = true;
    deadlineMs_ = kit::Clock::instance().nowMs() + qint64(seconds) * 1000;
    updateRemaining();
    if (!isCounting()) return;
    timer_ = std::make_unique<kit::Timer>();
    timer_->setInterval(1000);
    connect(timer_.get(), &kit::Timer::timeout, this, [this] { updateRemaining(); });
    timer_->start();
}

void CountDownTimerManager::stopCountdown() {
    if (timer_) timer_->stop();
    timer_.reset();
    isCounting = false;
    remainingSeconds = kIdleSeconds;
    deadlineMs_.reset();
}

void CountDownTimerManager::dispose() {
    if (timer_) timer_->stop();
    timer_.reset();
}

bool CountDownTimerManager::hasTimer() const { return timer_ && timer_->isActive(); }

void CountDownTimerManager::updateRemaining() {
    if (!deadlineMs_) return;
    // Whole seconds to the deadline, truncated toward zero, with the current millisecond counted
    // as passed: a start of 60 shows 59 at once and a start of 1 ends at once.
    const qint64 remainingMs = *deadlineMs_ - kit::Clock::instance().nowMs();
    const qint64 left = remainingMs > 0 ? (remainingMs - 1) / 1000 : 0;
    if (left > 0) {
        remainingSeconds = int(left);
        return;
    }
    stopCountdown();
}
