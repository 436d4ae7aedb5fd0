#pragma once

#include <QString>

#include <memory>

namespace kit {

// One error that escaped a view's build step, an action handler or a spawned task.
struct ErrorReport {
    QString context;    // where it was caught ("spawn: serviceQuery", "route /test", ...)
    QString exception;  // the exception's text
    QString stack;      // what is known of the call path; may be empty
};

// The app's handler of escaped errors; without one they are logged at error level.
class ErrorHandler {
public:
    virtual ~ErrorHandler() = default;
    virtual void handle(const ErrorReport& report) = 0;
};

void setErrorHandler(std::shared_ptr<ErrorHandler> handler);
std::shared_ptr<ErrorHandler> errorHandler();
// Hands `report` to the handler; never throws.
void reportError(const ErrorReport& report);

}  // namespace kit
