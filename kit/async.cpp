/*
 * Posts the resumption of coroutines to the application's event loop, and passes errors that
 * escape a spawned task to the log and the error handler.
 */
#include "async.h"

#include "error_hook.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kit {
namespace detail {

void resumeLater(std::coroutine_handle<> h) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object to post to, the coroutine resumes inside this call.
    if (!app) {
        h.resume();
        return;
    }
    // Runs on the application object's thread, whichever thread called.
    QMetaObject::invokeMethod(
        app, [h]() { h.resume(); }, Qt::QueuedConnection);
}

void logEscaped(const QString& what, const QString& error) {
    log(LogLevel::Error, QStringLiteral("spawn"),
        QStringLiteral("Unhandled error in %1: %2").arg(what.isEmpty() ? QStringLiteral("task") : what, error));
    // Logged above already; the app's handler hears of it too.
    if (errorHandler())
        reportError({QStringLiteral("spawn: ") + (what.isEmpty() ? QStringLiteral("task") : what), error, {}});
}

}  // namespace detail
}  // namespace kit
