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
    // Whole seconds, truncated toward zero.
    const qint64 left = (*deadlineMs_ - kit::Clock::instance().nowMs()) / 1000;
    if (left > 0) {
        remainingSeconds = int(left);
        return;
    }
    stopCountdown();
}
