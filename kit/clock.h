#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>

QT_FORWARD_DECLARE_CLASS(QTimer)

namespace kit {

class Timer;

// The one source of "now" and of timer ticks. Production code uses the system clock; tests
// install a FakeClock and advance it instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    virtual bool isFake() const { return false; }

    // The clock in force; the system clock unless a test installed another.
    static Clock& instance();
    // Installs `clock` (nullptr restores the system clock). The caller keeps ownership.
    static void setInstance(Clock* clock);
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
};

// A manual clock: time moves only through advance(), which fires due timers in time order.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000);
    ~FakeClock() override;

    qint64 nowMs() const override { return now_; }
    bool isFake() const override { return true; }

    void setNow(qint64 ms) { now_ = ms; }
    // Moves time forward by `ms`, firing each timer that falls due on the way, in order.
    void advance(qint64 ms);
    int pendingTimers() const { return static_cast<int>(timers_.size()); }

private:
    friend class Timer;
    void schedule(Timer* timer, qint64 dueMs);
    void unschedule(Timer* timer);

    qint64 now_;
    qint64 seq_ = 0;
    std::multimap<std::pair<qint64, qint64>, QPointer<Timer>> timers_;
};

// A timer driven by the clock in force when it is started: a QTimer under the system clock,
// a scheduled entry under a FakeClock.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    void setInterval(qint64 ms) { intervalMs_ = ms; }
    qint64 interval() const { return intervalMs_; }
    void setSingleShot(bool singleShot) { singleShot_ = singleShot; }
    bool isSingleShot() const { return singleShot_; }

    void start();
    void start(qint64 ms) {
        setInterval(ms);
        start();
    }
    void stop();
    bool isActive() const { return active_; }

    // Calls `fn` once after `ms`, unless `context` is gone by then.
    static void singleShot(qint64 ms, QObject* context, std::function<void()> fn);

signals:
    void timeout();

private:
    friend class FakeClock;
    void fire();

    qint64 intervalMs_ = 0;
    bool singleShot_ = false;
    bool active_ = false;
    FakeClock* fake_ = nullptr;
    QTimer* qtimer_ = nullptr;
};

// Resumes after `ms` on the clock in force.
QCoro::Task<> sleepFor(qint64 ms);

}  // namespace kit
