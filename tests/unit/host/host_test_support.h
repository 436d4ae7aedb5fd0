#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace hosttest {

// Runs the event loop until `done` holds or `ms` have passed; answers whether it holds.
template <class Pred>
bool spinUntil(Pred done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace hosttest
