#include "doro/main/service_query.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace doro {
namespace {

// These lines go through the app's logger, which infers their level from the text.
void logLine(const QString& message) { kit::log(kit::LogLevel::Auto, QString(), message); }

// The system error number of a failed service control command, as its "FAILED <n>:" line states.
const QRegularExpression kFailedLine(QStringLiteral("FAILED (\\d+):"));

// A service that no longer exists (ERROR_SERVICE_DOES_NOT_EXIST).
constexpr int kServiceDoesNotExist = 1060;

}  // namespace

int ProcessServiceControl::fullExitCode(int exitCode, const QString& output) {
    if (exitCode <= 0) return exitCode;
    const QRegularExpressionMatch m = kFailedLine.match(output);
    if (!m.hasMatch()) return exitCode;
    bool ok = false;
    const int stated = m.captured(1).toInt(&ok);
    return ok && (stated & 0xff) == exitCode ? stated : exitCode;
}

ProcessServiceControl::ProcessServiceControl(QString programPath, int timeoutMs)
    : program_(std::move(programPath)), timeoutMs_(timeoutMs) {}

namespace {

struct DeleteLater {
    void operator()(QProcess* process) const { process->deleteLater(); }
};
using OwnedProcess = std::unique_ptr<QProcess, DeleteLater>;

// Kills `process` and waits on the event loop, at most kKillWaitMs on the kit clock, for its end.
// A process whose end has not been seen by then deletes itself once it ends: its destructor
// would wait for the end on the UI thread.
QCoro::Task<> killProcess(OwnedProcess process) {
    kit::Completer<> gone;
    QObject::connect(process.get(), &QProcess::finished, [gone]() mutable { gone.complete(); });
    kit::Timer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &kit::Timer::timeout, [gone]() mutable { gone.complete(); });
    process->kill();
    deadline.start(ProcessServiceControl::kKillWaitMs);
    co_await gone;
    deadline.stop();
    if (process->state() == QProcess::NotRunning) co_return;
    QProcess* left = process.release();
    QObject::connect(left, &QProcess::finished, left, &QObject::deleteLater);
}

}  // namespace

QCoro::Task<ServiceControlResult> ProcessServiceControl::run(const QStringList& arguments) {
    ServiceControlResult result;
    const QFileInfo info(program_);
    if (program_.isEmpty() || !info.isAbsolute() || !info.isExecutable()) co_return result;
    OwnedProcess process(new QProcess);
    process->setProgram(program_);
    process->setArguments(arguments);
    // Ends at the exit, a failed start or the time limit, whichever comes first.
    kit::Completer<bool> ended;
    QObject::connect(process.get(), &QProcess::finished, [ended]() mutable { ended.complete(true); });
    QObject::connect(process.get(), &QProcess::errorOccurred, [ended](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart) ended.complete(false);
    });
    kit::Timer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &kit::Timer::timeout, [ended]() mutable { ended.complete(false); });
    limit.start(timeoutMs_);
    process->start();
    const bool finished = co_await ended;
    limit.stop();
    if (!finished) {
        if (process->state() != QProcess::NotRunning) co_await killProcess(std::move(process));
        co_return result;
    }
    result.standardOutput = QString::fromLocal8Bit(process->readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process->readAllStandardError());
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.exitCode = fullExitCode(result.exitCode, result.standardOutput);
    co_return result;
}

QCoro::Task<> serviceQuery(ServiceControl* control) {
    std::unique_ptr<ServiceControl> own;
    if (!control) {
        own = std::make_unique<ProcessServiceControl>(serviceControlProgramPath());
        control = own.get();
    }
    const QString name = QString::fromLatin1(kTunnelServiceName);
    const QStringList queryArgs = QStringList() << QString::fromLatin1("query") << name;
    const QStringList stopArgs = QStringList() << QString::fromLatin1("stop") << name;
    const QStringList deleteArgs = QStringList() << QString::fromLatin1("DELETE") << name;

    const ServiceControlResult query = co_await control->run(queryArgs);
    if (query.exitCode != 0) {
        logLine(QString::fromLatin1("No service is not shut down properly"));
        co_return;
    }
    if (query.standardOutput.contains(QLatin1String("RUNNING"))) {
        logLine(QString::fromLatin1("Service %1 is currently running. Attempting to stop it...").arg(name));
        const ServiceControlResult stop = co_await control->run(stopArgs);
        if (stop.exitCode != 0)
            logLine(QString::fromLatin1("Failed to stop service %1: ").arg(name) + stop.standardError);
        else logLine(QString::fromLatin1("Stop service %1 stopped successfully").arg(name));
    }
    const ServiceControlResult del = co_await control->run(deleteArgs);
    // A stopped service may remove itself before the delete reaches it: it is gone all the same.
    if (del.exitCode != 0 && del.exitCode != kServiceDoesNotExist)
        logLine(QString::fromLatin1("Failed to delete service %1 ").arg(name));
    else logLine(QString::fromLatin1("Service %1 delete successfully").arg(name));
}

}  // namespace doro
