/*
 * Runs udp2raw as a child process and tells the caller whether it stayed up. A start checks its
 * arguments, waits for an earlier process to finish if one is running, and then launches, directly
 * or through an elevated front. The reply comes later from process signals and a timer, and the
 * first of them wins. The object holds the current process, the key file it reads and the last
 * start's answer, which stop uses to reply to a start still waiting.
 */
#include "host/channels/traffic_obfuscation_channel.h"

#include "host/channels/obfuscation_rules.h"

#include "plugins/tunnel/platform/linux/net_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace host {

namespace {

void debugLine(const QString& text, FILE* stream = stdout) {
    std::fprintf(stream, "[Host Debug] %s\n", qPrintable(text));
    // Flushed at once, so the lines also show up promptly when the output is a pipe or a file.
    std::fflush(stream);
}

// pkexec's exit code when the user refused or dismissed the authentication.
constexpr int kPkexecNotAuthorized = 126;
// What the privileged front writes on its output once udp2raw runs.
constexpr char kFrontRunning[] = "running";

// Logs a failed start and answers the LAUNCH_FAILED text for `error`.
QString launchFailedText(int error) {
    debugLine(QStringLiteral("[ERROR] udp2raw start failed with code: %1").arg(error), stderr);
    return QStringLiteral("Failed to start process. Error code: %1").arg(error);
}

}  // namespace

// Answers a start once: its first success or error wins.
struct TrafficObfuscationChannel::StartAnswer {
    explicit StartAnswer(engine::MethodResult r) : result(std::move(r)) {}
    engine::MethodResult result;
    bool answered = false;
    void success(const QString& text) {
        // exchange marks the answer as given and returns the earlier state in one step, so a later
        // outcome is dropped.
        if (!std::exchange(answered, true)) result.success(text);
    }
    void error(const QString& code, const QString& message) {
        if (!std::exchange(answered, true)) result.error(code, message);
    }
};

TrafficObfuscationChannel::Launch TrafficObfuscationChannel::launchForThisProcess() {
    // Root can start udp2raw itself; for other effective users the launch goes through the
    // elevation program.
    return ::geteuid() == 0 ? Launch::Direct : Launch::Elevated;
}

TrafficObfuscationChannel::TrafficObfuscationChannel(engine::BinaryMessenger* messenger, QString programDir,
                                                     QString key, Launch launch)
    : channel_(messenger, QString::fromLatin1(kName)),
      programDir_(std::move(programDir)),
      key_(std::move(key)),
      launch_(launch) {
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onMethodCall(call, result); });
}

TrafficObfuscationChannel::~TrafficObfuscationChannel() {
    channel_.setMethodCallHandler({});
    if (process_) {
        // Disconnected first, so that the end of the process cannot call handlers that use this
        // object. Closing the input is what ends an elevated front, and the wait is limited to two
        // seconds so that shutdown cannot hang on it.
        process_->disconnect();
        process_->closeWriteChannel();
        process_->kill();
        process_->waitForFinished(2000);
        delete process_.data();
    }
}

QString TrafficObfuscationChannel::programPath() const {
    return QDir(programDir_).filePath(QStringLiteral("native/udp2raw"));
}

qint64 TrafficObfuscationChannel::runningPid() const {
    // A process that is still starting counts as not running and gives 0.
    return process_ && process_->state() == QProcess::Running ? process_->processId() : 0;
}

void TrafficObfuscationChannel::onMethodCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    debugLine(QStringLiteral("Traffic obfuscation method called: ") + call.method);
    if (call.method == QLatin1String("startObfuscation")) {
        debugLine(QStringLiteral("Starting traffic obfuscation..."));
        start(call.arguments, result);
    } else if (call.method == QLatin1String("stopObfuscation")) {
        debugLine(QStringLiteral("Stopping traffic obfuscation..."));
        stop(result);
    } else {
        debugLine(QStringLiteral("Unknown method: ") + call.method, stderr);
        result.notImplemented();
    }
}

void TrafficObfuscationChannel::start(const QVariant& arguments, const engine::MethodResult& result) {
    // All checks come before the running process is touched, so a refused call leaves the present
    // tunnel as it was.
    if (arguments.typeId() != QMetaType::QVariantMap) {
        result.error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Invalid arguments"));
        return;
    }
    const QVariant endpoint = arguments.toMap().value(QStringLiteral("endpoint"));
    if (endpoint.typeId() != QMetaType::QString) {
        result.error(QStringLiteral("MISSING_PARAMETER"), QStringLiteral("Missing endpoint parameter"));
        return;
    }
    const QString text = endpoint.toString();
    if (!isHostPortEndpoint(text.toStdString())) {
        result.error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("The endpoint must be host:port"));
        return;
    }
    if (!QFileInfo(programPath()).isExecutable()) {
        debugLine(QStringLiteral("udp2raw executable not found at: ") + programPath(), stderr);
        result.error(QStringLiteral("FILE_NOT_FOUND"), QStringLiteral("udp2raw_mp.exe not found in native directory"));
        return;
    }
    if (!process_ || process_->state() == QProcess::NotRunning) {
        launch(text, result);
        return;
    }
    // Our earlier udp2raw ends before the new one takes the port.
    QPointer<QProcess> old = process_;
    // Waits for the finished signal instead of blocking the thread. The process is the context
    // object, so the launch is dropped if that process is deleted first.
    QObject::connect(old, &QProcess::finished, old, [this, text, result]() { launch(text, result); });
    old->terminate();
    QTimer::singleShot(2000, old, [old]() {
        if (old) old->kill();
    });
}

void TrafficObfuscationChannel::launch(const QString& endpoint, const engine::MethodResult& result) {
    // Deleted later, not now, because this method may be running inside the finished signal of
    // that very process.
    if (process_) process_->deleteLater();
    // Held as a member because the temporary file is removed with its object, while udp2raw opens
    // it only after this method has returned. Assigning a new one removes the file of the previous
    // launch.
    conf_ = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("doro-udp2raw-XXXXXX.conf")));
    if (!conf_->open()) {
        result.error(QStringLiteral("LAUNCH_FAILED"), launchFailedText(errno));
        return;
    }
    // Access is limited to the owner before the key is written.
    conf_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The key travels in a file because command-line arguments can show up in process listings,
    // and the full command is logged below.
    conf_->write(QByteArrayLiteral("-k ") + key_.toUtf8() + '\n');
    // The file stays open here, so without the flush the key could still sit in the buffer when
    // udp2raw reads it.
    conf_->flush();

    // Option and value are separate entries that go to the program as they are; no shell splits or
    // interprets the endpoint.
    const QStringList udp2rawArgs = {QStringLiteral("-c"),
                                     QStringLiteral("-l"),
                                     QString::fromLatin1(kObfuscationListen.data(), kObfuscationListen.size()),
                                     QStringLiteral("-r"),
                                     endpoint,
                                     QStringLiteral("--raw-mode"),
                                     QStringLiteral("faketcp"),
                                     QStringLiteral("--cipher-mode"),
                                     QStringLiteral("xor"),
                                     QStringLiteral("--fix-gro"),
                                     QStringLiteral("--conf-file"),
                                     conf_->fileName()};
    const bool elevated = launch_ == Launch::Elevated;
    const QString elevator = elevated ? tunnel::elevationProgram() : QString();
    if (elevated && elevator.isEmpty()) {
        result.error(QStringLiteral("LAUNCH_FAILED"), QStringLiteral("pkexec is not installed"));
        return;
    }
    auto* process = new QProcess;
    // Error output goes straight to the host's own, while standard output stays separate because
    // an elevated front reports on it.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (elevated) {
        process->setProgram(elevator);
        // The elevation program gets the front as its first argument and the same udp2raw options
        // after it.
        process->setArguments(QStringList{QDir(programDir_).filePath(QStringLiteral("native/doro-udp2raw-front"))} +
                              udp2rawArgs);
        process->setProcessEnvironment(tunnel::elevationEnvironment());
    } else {
        process->setProgram(programPath());
        process->setArguments(udp2rawArgs);
        // A direct process needs neither channel: nobody reads its output, which would otherwise
        // collect in memory. The elevated branch keeps both, the output for the front's report and
        // the input for ending it.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
    }
    process_ = process;
    debugLine(QStringLiteral("========== EXECUTE COMMAND =========="));
    debugLine(process->program() + QLatin1Char(' ') + process->arguments().join(QLatin1Char(' ')));

    // Shared by the signal handlers, the grace timer and stop, whichever of them comes first.
    auto answer = std::make_shared<StartAnswer>(result);
    pending_ = answer;
    // An end before any answer is a failed start; exit code 1, for example, gives "Failed to start
    // process. Error code: 1". Once the start has been answered, a later exit is not reported.
    QObject::connect(process, &QProcess::finished, process, [answer, elevated](int code, QProcess::ExitStatus) {
        if (answer->answered) return;
        if (elevated && code == kPkexecNotAuthorized)
            answer->error(QStringLiteral("ELEVATION_CANCELLED"), QStringLiteral("User refused elevation"));
        else answer->error(QStringLiteral("LAUNCH_FAILED"), launchFailedText(code));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        // Only a process that never started is handled here, since finished is not emitted for it.
        // After a crash finished does follow, and the handler above replies.
        if (error != QProcess::FailedToStart || answer->answered) return;
        // The system's reason when the program cannot be run; an executable that still does not
        // start is not one this system can run.
        const QByteArray path = QFile::encodeName(process->program());
        answer->error(QStringLiteral("LAUNCH_FAILED"),
                      launchFailedText(::access(path.constData(), X_OK) != 0 ? errno : ENOEXEC));
    });
    // udp2raw counts as started once it has run for the grace time: directly from its start,
    // elevated from the front's report (the elevation prompt may wait any time before that).
    const QString text = endpoint;
    const auto runningFor = [process, answer, text]() {
        QTimer::singleShot(kStartupGraceMs, process, [process, answer, text]() {
            // If the process has ended by now, finished has already given the answer, so nothing
            // is sent here.
            if (process->state() == QProcess::Running)
                answer->success(QStringLiteral("Process started with endpoint: ") + text);
        });
    };
    if (elevated) {
        auto output = std::make_shared<QByteArray>();
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, output, runningFor]() {
            // Output may arrive in pieces, so they are joined and the word is found even when
            // split, as in "run" and "ning". The earlier state is noted so that more output after
            // the report does not start the timer again.
            const bool before = output->contains(kFrontRunning);
            output->append(process->readAllStandardOutput());
            // Keeps a talkative process from growing the buffer without end; the last 64 bytes are
            // enough to hold a report that is cut at the end.
            if (output->size() > 4096) output->remove(0, output->size() - 64);
            if (!before && output->contains(kFrontRunning)) runningFor();
        });
    } else {
        runningFor();
    }
    // Started last, so the handlers are in place even if a failure is signalled before start
    // returns.
    process->start();
}

void TrafficObfuscationChannel::stop(const engine::MethodResult& result) {
    debugLine(QStringLiteral("StopTrafficObfuscation called"));
    if (!process_ || process_->state() == QProcess::NotRunning) {
        debugLine(QStringLiteral("No udp2raw processes found to terminate"));
        result.success(QStringLiteral("No running traffic obfuscation process found"));
        return;
    }
    // The process is let go at once: runningPid gives 0 and a second stop finds nothing.
    // Disconnecting keeps its coming exit from being reported as a failed launch.
    QPointer<QProcess> process = process_;
    process_.clear();
    process->disconnect();
    // The handlers that would have answered a waiting start are gone by now, so it is answered
    // here. If it already has its answer, this call does nothing.
    if (pending_)
        pending_->error(QStringLiteral("LAUNCH_FAILED"),
                        QStringLiteral("Traffic obfuscation was stopped before it ran"));
    // Must come after the disconnect, which would remove this connection too; from here on the
    // process deletes itself when it ends.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // An elevated front cannot be signalled; it ends udp2raw when its input closes.
    process->closeWriteChannel();
    process->terminate();
    // Fires after the reply below has gone out, so that reply means the end was requested, not
    // that it has happened. The timer is dropped if the process is deleted earlier.
    QTimer::singleShot(2000, process, [process]() {
        if (process) process->kill();
    });
    debugLine(QStringLiteral("Successfully terminated udp2raw processes"));
    result.success(QStringLiteral("Traffic obfuscation stopped"));
}

}  // namespace host
