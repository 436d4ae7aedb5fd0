#pragma once

#include "kit/deps.h"

#include <qcoro/qcorotask.h>

namespace doro {

// What the title bar asks of the window. Registered once for the life of the process.
class CustomTitleController : public kit::Lifecycle {
public:
    // Moves the window with the pointer; false (and logged) where the platform cannot.
    QCoro::Task<bool> startDragging();
    QCoro::Task<> minimize();
    // Signed out: the program ends with exit code 0. Signed in: the window hides and the app
    // stays in the notification area.
    QCoro::Task<> close();
};

}  // namespace doro
