/*
 * Supplies the current time and timers that follow either the system clock or a fake one moved by
 * hand. Timer::start asks Clock::instance() which is in force, then enters itself in the
 * FakeClock's queue or starts a QTimer; both paths end in Timer::fire. A change of clock thus
 * reaches a timer only at its next start.
 */
#include "clock.h"

#include "never_destroyed.h"

#include <QTimer>

#include <algorithm>
#include <limits>

#include <qcoro/qcorosignal.h>

namespace kit {
namespace {
// Not owned; null selects the system clock.
Clock* g_clock = nullptr;

// Never destroyed: a line logged at exit still reads the time.
Clock& systemClock() {
    static NeverDestroyed<SystemClock> clock;
    return *clock;
}
}  // namespace

Clock& Clock::instance() { return g_clock ? *g_clock : systemClock(); }
void Clock::setInstance(Clock* clock) { g_clock = clock; }

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

FakeClock::FakeClock(qint64 startMs) : now_(startMs) {}

FakeClock::~FakeClock() {
    // Timers may outlive the clock, so their pointers to it are cleared.
    for (auto& [key, timer] : timers_)
        if (timer) timer->fake_ = nullptr;
    if (g_clock == this) g_clock = nullptr;
}

void FakeClock::schedule(Timer* timer, qint64 dueMs) {
    // Ordered by due time, then by sequence number: timers due together fire in the order they
    // were scheduled.
    timers_.emplace(std::make_pair(dueMs, seq_++), QPointer<Timer>(timer));
}

void FakeClock::unschedule(Timer* timer) {
    // The key holds no timer, so the whole queue is scanned; entries of destroyed timers go too.
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second == timer || !it->second) it = timers_.erase(it);
        else ++it;
    }
}

void FakeClock::advance(qint64 ms) {
    const qint64 target = now_ + ms;
    // The front is read afresh each turn because handlers may start or stop timers. From 0,
    // advance(100) fires a repeating 30 ms timer at 30, 60 and 90, then leaves the time at 100.
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        auto it = timers_.begin();
        QPointer<Timer> timer = it->second;
        // Handlers see their own due time as now; max keeps an overdue entry from turning time
        // back.
        now_ = std::max(now_, it->first.first);
        timers_.erase(it);
        if (timer) timer->fire();
    }
    now_ = target;
}

Timer::Timer(QObject* parent) : QObject(parent) {}

Timer::~Timer() {
    if (fake_) fake_->unschedule(this);
}

void Timer::start() {
    stop();
    active_ = true;
    Clock& clock = Clock::instance();
    if (clock.isFake()) {
        fake_ = dynamic_cast<FakeClock*>(&clock);
        fake_->schedule(this, fake_->nowMs() + std::max<qint64>(0, intervalMs_));
        return;
    }
    if (!qtimer_) {
        qtimer_ = new QTimer(this);
        qtimer_->setTimerType(Qt::PreciseTimer);
        connect(qtimer_, &QTimer::timeout, this, &Timer::fire);
    }
    // Single-shot even for repeating timers, since fire() does the re-arming.
    qtimer_->setSingleShot(true);
    qtimer_->start(static_cast<int>(std::clamp<qint64>(intervalMs_, 0, std::numeric_limits<int>::max())));
}

void Timer::stop() {
    active_ = false;
    if (fake_) {
        fake_->unschedule(this);
        fake_ = nullptr;
    }
    if (qtimer_) qtimer_->stop();
}

void Timer::fire() {
    if (!active_) return;
    // A repeating interval of 0 counts as 1 ms; otherwise FakeClock::advance would never get past
    // the same instant.
    if (singleShot_) {
        active_ = false;
        fake_ = nullptr;
    } else {
        // Re-arm before emitting so that a handler may stop the timer.
        if (fake_) fake_->schedule(this, fake_->nowMs() + std::max<qint64>(1, intervalMs_));
        else if (qtimer_)
            qtimer_->start(static_cast<int>(std::clamp<qint64>(intervalMs_, 1, std::numeric_limits<int>::max())));
    }
    emit timeout();
}

void Timer::singleShot(qint64 ms, QObject* context, std::function<void()> fn) {
    // `context` is the parent: if it is destroyed first, the timer goes with it and fn does not
    // run.
    auto* timer = new Timer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &Timer::timeout, timer, [timer, fn = std::move(fn)]() {
        fn();
        // Deferred, because the timer is still emitting its signal.
        timer->deleteLater();
    });
    timer->start(ms);
}

QCoro::Task<> sleepFor(qint64 ms) {
    // Lives in the coroutine's frame until the wait ends. Under a fake clock even a sleep of 0
    // waits for advance().
    Timer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &Timer::timeout);
}

}  // namespace kit
