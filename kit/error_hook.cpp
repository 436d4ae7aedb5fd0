/*
 * Keeps one process-wide error handler and passes reports to it, with an error-level log line as
 * the fallback when none is set or the handler throws.
 */
#include "error_hook.h"

#include "log.h"

namespace kit {
namespace {
std::shared_ptr<ErrorHandler>& slot() {
    static std::shared_ptr<ErrorHandler> handler;
    return handler;
}
}  // namespace

void setErrorHandler(std::shared_ptr<ErrorHandler> handler) { slot() = std::move(handler); }
std::shared_ptr<ErrorHandler> errorHandler() { return slot(); }

void reportError(const ErrorReport& report) {
    // This copy keeps the handler alive even if handle() installs another one.
    const std::shared_ptr<ErrorHandler> handler = slot();
    if (!handler) {
        log(LogLevel::Error, QStringLiteral("error"), report.context + QStringLiteral(": ") + report.exception);
        return;
    }
    try {
        handler->handle(report);
    } catch (...) {
        log(LogLevel::Error, QStringLiteral("error"), QStringLiteral("Error handler failed on: ") + report.exception);
    }
}

}  // namespace kit
