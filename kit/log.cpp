/*
 * Passes log lines to the installed sink, or to Qt's message streams by level when the sink is
 * empty.
 */
#include "log.h"

#include "never_destroyed.h"

#include <QDebug>

namespace kit {
namespace {
// Never destroyed: a line logged from a late static's destructor still finds the sink.
LogSink& sink() {
    static NeverDestroyed<LogSink> s;
    return *s;
}
}  // namespace

void setLogSink(LogSink s) { sink() = std::move(s); }

void log(LogLevel level, const QString& tag, const QString& message) {
    if (const LogSink& s = sink()) {
        s(level, tag, message);
        return;
    }
    // Both strings go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside the tag stays as text. Tag "error" and message "x" give "[error] x".
    const QString line = tag.isEmpty() ? message : QStringLiteral("[%1] %2").arg(tag, message);
    switch (level) {
        case LogLevel::Debug:
            qDebug().noquote() << line;
            break;
        case LogLevel::Warning:
            qWarning().noquote() << line;
            break;
        case LogLevel::Error:
            qCritical().noquote() << line;
            break;
        case LogLevel::Auto:
        case LogLevel::Info:
            qInfo().noquote() << line;
            break;
    }
}

}  // namespace kit
