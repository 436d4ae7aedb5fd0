/*
 * Passes a timer's timeouts on as tick() and measures time separately, from the clock reading
 * taken in start(), so late ticks do not skew elapsedMs(), which is zero while stopped.
 */
#include "vexa_components/vexa/core/ticker.h"

#include "kit/clock.h"

namespace vexa {

static constexpr qint64 kFrameMs = 16;

Ticker::Ticker(QObject* parent) : QObject(parent), timer_(new kit::Timer(this)) {
    timer_->setInterval(kFrameMs);
    connect(timer_, &kit::Timer::timeout, this, &Ticker::tick);
}

void Ticker::start() {
    startMs_ = kit::Clock::instance().nowMs();
    running_ = true;
    timer_->start(kFrameMs);
}

void Ticker::stop() {
    running_ = false;
    timer_->stop();
}

qint64 Ticker::elapsedMs() const { return running_ ? kit::Clock::instance().nowMs() - startMs_ : 0; }

}  // namespace vexa
