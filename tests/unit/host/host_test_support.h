#pragma once

#include "pump.h"

#include <QCoreApplication>

namespace hosttest {

// Runs the event loop until `done` holds or `ms` have passed; answers whether it holds.
template <class Pred>
bool spinUntil(Pred done, int ms = 10000) {
    return dorotest::pumpUntil(done, ms);
}

}  // namespace hosttest
