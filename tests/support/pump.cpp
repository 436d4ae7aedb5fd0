/*
 * Waits that keep a Qt event loop turning: two repeat a shared single turn, the third runs a
 * nested loop until a timer quits it.
 */
#include "pump.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace dorotest {

namespace {

void turnOnce(Turn turn) {
    if (turn.maxMs > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, turn.maxMs);
    else QCoreApplication::processEvents();
    // processEvents() called outside a running loop leaves deleteLater() objects alone, so their
    // deletion is sent explicitly.
    if (turn.deferredDeletes) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

bool pumpUntil(const std::function<bool()>& done, int timeoutMs, Turn turn) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) turnOnce(turn);
    // Asks once more, so a condition met during the last turn before the cap still counts.
    return done();
}

void settle(int rounds, Turn turn) {
    for (int i = 0; i < rounds; ++i) turnOnce(turn);
}

void pumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace dorotest
