/*
 * Takes log calls from any thread, formats them on the logger's own thread and sends them to the
 * console, a memory tail and the log file. log() hops threads if needed, logAt() picks the level
 * and destinations, and file lines wait in pending_ until drain() hands them in batches to a
 * background writer. The queue and its flags are touched on the logger's thread, while lock_ is
 * held across the awaits so that initialisation and batch writes never overlap. Coroutines check a
 * QPointer after waiting, because the logger may be destroyed meanwhile.
 */
#include "shared/common/utils/log/log_utils.h"

#include "shared/common/utils/log/background.h"
#include "shared/common/utils/log/log_file_writer.h"
#include "shared/common/utils/log/log_sanitizer.h"

#include "kit/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cstdio>

namespace doro {
namespace {

// Lambdas for the I/O pool are made outside the coroutines: GCC 12 miscompiles captures of
// coroutine locals in lambdas created inside a coroutine body.
QFuture<QString> writeBatchInBackground(std::shared_ptr<LogFileWriter> writer, QList<PendingLogLine> batch,
                                        QDate today) {
    // The task shares ownership of the writer, so a write under way does not depend on the logger
    // staying alive.
    return runInBackground([writer = std::move(writer), batch = std::move(batch), today] {
        writer->writeBatch(batch, today);
        return writer->currentLogFile();
    });
}

struct InitOutcome {
    LogFileWriter::PruneResult prune;
    QString error;
    QString file;
    bool ok = false;
};

QFuture<InitOutcome> initInBackground(std::shared_ptr<LogFileWriter> writer, QDateTime now) {
    return runInBackground([writer = std::move(writer), now] {
        InitOutcome o;
        // Failures on single files travel back in prune and do not decide ok; a failed prune as a
        // whole means no log file is opened.
        o.prune = writer->prune(now);
        if (!o.prune.ok) {
            o.error = o.prune.error;
            return o;
        }
        o.file = writer->ensureLogFile(now.date(), &o.error);
        o.ok = !o.file.isEmpty();
        return o;
    });
}

}  // namespace

// writer_ is built from directory_, so directory_ has to be declared before it in the class.
LogUtils::LogUtils(QString directory, QObject* parent)
    : QObject(parent),
      directory_(directory.isEmpty() ? defaultLogDirectory() : std::move(directory)),
      writer_(std::make_shared<LogFileWriter>(directory_)) {}

LogUtils::~LogUtils() = default;

LogUtils& LogUtils::instance() {
    // The first caller's thread becomes the logger's thread; calls from other threads are queued
    // to it and need its event loop running.
    static LogUtils* logger = new LogUtils;  // lives for the process
    return *logger;
}

QString LogUtils::defaultLogDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs");
}

// An empty tag or message drops out with its space, so after the time comes " [ERROR] [APP] disk
// full" or just " [ERROR]". Shares time_, hence the hop to one thread before it is called.
QString LogUtils::consoleLine(LogLevel level, const QString& tag, const QString& message, qint64 nowMs) {
    QString line = time_.format(nowMs);
    line += QStringLiteral(" [") + logLevelText(level) + QLatin1Char(']');
    if (!tag.isEmpty()) line += QStringLiteral(" [") + tag + QLatin1Char(']');
    if (!message.isEmpty()) line += QLatin1Char(' ') + message;
    return line;
}

void LogUtils::print(LogLevel level, const QString& line) {
    // Debug and Info lines end here, before the sink as well as before stderr.
    if (level != LogLevel::Warning && level != LogLevel::Error) return;
    if (consoleSink_) {
        consoleSink_(level, line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

void LogUtils::appendToMemory(const QString& line) {
    tail_.append(line);
    if (tailSignalQueued_) return;
    // Many lines in one turn of the event loop cause a single memoryLogChanged. The flag drops
    // before the signal, so a slot that logs gets another one.
    tailSignalQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        tailSignalQueued_ = false;
        emit memoryLogChanged();
    });
}

void LogUtils::clearMemoryLog() {
    tail_.clear();
    emit memoryLogChanged();
}

void LogUtils::log(const QString& message, std::optional<LogLevel> level, const QString& tag, LogTarget target) {
    const qint64 now = kit::Clock::instance().nowMs();
    if (QThread::currentThread() != thread()) {
        // Lines from other threads join the queue on the logger's thread, with their own time.
        QMetaObject::invokeMethod(
            this, [this, message, level, tag, target, now] { logAt(message, level, tag, target, now); },
            Qt::QueuedConnection);
        return;
    }
    logAt(message, level, tag, target, now);
}

void LogUtils::logAt(const QString& message, std::optional<LogLevel> level, const QString& tag, LogTarget target,
                     qint64 now) {
    const LogLevel lvl = level && *level != LogLevel::Auto ? *level : LogSanitizer::inferLevel(message);
    // Debug ignores the target: it goes to the console path even for LogTarget::file, and never to
    // the file.
    const bool wantConsole = console_ && (lvl == LogLevel::Debug || target != LogTarget::file);
    const bool wantFile = lvl != LogLevel::Debug && target != LogTarget::console;
    if (!wantConsole && !wantFile) return;
    const QString normTag = LogSanitizer::normalizeTag(tag);
    const QString clean = LogSanitizer::sanitizeMessage(message);
    const QString line = consoleLine(lvl, normTag, clean, now);
    if (wantConsole) print(lvl, line);
    // The memory tail mirrors what is queued for the file, in console form; console-only lines do
    // not enter it.
    if (wantFile) {
        queueFileWrite(lvl, normTag, clean, now);
        appendToMemory(line);
    }
}

void LogUtils::logBoth(const QString& message, LogLevel level, const QString& tag) {
    log(message, level, tag, LogTarget::both);
}

void LogUtils::writeToFile(const QString& message, const QString& tag, LogLevel level) {
    log(message, level, tag, LogTarget::file);
}

void LogUtils::printToConsole(const QString& message, LogLevel level, const QString& tag) {
    if (!console_) return;
    if (QThread::currentThread() != thread()) {
        // Unlike in log(), the time is read after the hop, so the line shows when it was printed
        // rather than when it was requested.
        QMetaObject::invokeMethod(
            this, [this, message, level, tag] { printToConsole(message, level, tag); }, Qt::QueuedConnection);
        return;
    }
    if (level == LogLevel::Auto) level = LogSanitizer::inferLevel(message);
    const QString line = consoleLine(level, LogSanitizer::normalizeTag(tag), LogSanitizer::sanitizeMessage(message),
                                     kit::Clock::instance().nowMs());
    print(level, line);
}

void LogUtils::queueFileWrite(LogLevel level, const QString& tag, const QString& message, qint64 nowMs) {
    pending_.append(PendingLogLine{level, tag, message, nowMs});
    if (draining_) return;
    // Set before the call because drain() starts running at once; lines that arrive while it is
    // set are picked up by its loop.
    draining_ = true;
    drain();  // runs until the queue is empty; nobody waits for it
}

QCoro::Task<> LogUtils::drain() {
    QPointer<LogUtils> self(this);
    while (!pending_.isEmpty()) {
        auto lock = co_await lock_.lock();
        if (!self) co_return;
        if (!initialized_) {
            co_await initLocked();
            if (!self) co_return;
        }
        QList<PendingLogLine> batch;
        // Takes all that is queued so far; lines logged during the write form the next batch. The
        // swap comes before the check below, since otherwise an unusable directory would keep the
        // loop spinning on the same lines. Initialisation is tried again with the next batch.
        batch.swap(pending_);
        if (!initialized_) continue;  // the directory is unusable: these lines are lost
        const QDate today = kit::Clock::instance().now().date();
        const QString file = co_await writeBatchInBackground(writer_, std::move(batch), today);
        if (!self) co_return;
        currentLogFile_ = file;
    }
    // Cleared before the signal so that a slot which logs can start a new drain. The waiters are
    // moved out first, as a resumed one may add itself to drainWaiters_ again.
    draining_ = false;
    emit drained();
    auto waiters = std::move(drainWaiters_);
    drainWaiters_.clear();
    for (auto& waiter : waiters) waiter.complete();
}

QCoro::Task<bool> LogUtils::initFileLogging() {
    QPointer<LogUtils> self(this);
    auto lock = co_await lock_.lock();
    if (!self) co_return false;
    if (initialized_) co_return true;  // a queued write has done it meanwhile
    co_return co_await initLocked();
}

// The caller must hold lock_ and have found initialized_ false; neither is checked here.
QCoro::Task<bool> LogUtils::initLocked() {
    QPointer<LogUtils> self(this);
    const QDateTime now = kit::Clock::instance().now();
    const InitOutcome outcome = co_await initInBackground(writer_, now);
    if (!self) co_return false;
    // These lines only join the queue. If no drain is running, this starts one, which waits for
    // lock_ until the initialisation is over.
    for (const QString& failure : outcome.prune.fileFailures)
        writeToFile(QStringLiteral("Log cleanup failed: ") + failure, QStringLiteral("logUtil"), LogLevel::Error);
    if (!outcome.ok) {
        // Printed directly, since a line sent to the file would be lost; initialized_ stays false,
        // so a later call tries again.
        if (console_) print(LogLevel::Warning, QStringLiteral("File logging unavailable: ") + outcome.error);
        co_return false;
    }
    currentLogFile_ = outcome.file;
    initialized_ = true;
    co_return true;
}

QCoro::Task<> LogUtils::waitForPendingWrites() {
    QPointer<LogUtils> self(this);
    // A completer rather than the drained signal: awaiting a signal through QCoro makes a
    // temporary inside co_await, which GCC 12 may destroy twice.
    while (self && (draining_ || !pending_.isEmpty())) {
        kit::Completer<void> drained;
        drainWaiters_.push_back(drained);
        co_await drained;
    }
}

}  // namespace doro
