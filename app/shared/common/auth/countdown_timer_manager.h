#pragma once

#include "kit/reactive.h"

#include <QObject>

#include <memory>
#include <optional>

namespace kit {
class Timer;
}

// The resend countdown behind a "send code" button. The remaining time is read from the
// clock's wall time against a deadline, so late ticks and a suspended process do not stretch it.
class CountDownTimerManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kIdleSeconds = 60;

    explicit CountDownTimerManager(QObject* parent = nullptr);
    ~CountDownTimerManager() override;

    kit::Rx<bool> isCounting{false};
    kit::Rx<int> remainingSeconds{kIdleSeconds};

    // Counts down from `seconds`; a countdown already running is neither restarted nor extended.
    void startCountdown(int seconds);
    // Back to idle: not counting, 60 s, no deadline.
    void stopCountdown();
    // Stops the ticks and keeps the values as they are.
    void dispose();

    bool shouldShowSeconds() const { return remainingSeconds() < 61; }
    bool hasTimer() const;

private:
    void updateRemaining();

    std::unique_ptr<kit::Timer> timer_;
    std::optional<qint64> deadlineMs_;
};
