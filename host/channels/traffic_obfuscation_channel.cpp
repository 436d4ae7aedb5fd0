#include "host/channels/traffic_obfuscation_channel.h"

#include "host/channels/obfuscation_rules.h"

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
    std::fflush(stream);
}

// pkexec's exit code when the user refused or dismissed the authentication.
constexpr int kPkexecNotAuthorized = 126;
constexpr char kPkexec[] = "/usr/bin/pkexec";

void launchFailed(const engine::MethodResult& result, int error) {
    debugLine(QStringLiteral("[ERROR] udp2raw start failed with code: %1").arg(error), stderr);
    result.error(QStringLiteral("LAUNCH_FAILED"), QStringLiteral("Failed to start process. Error code: %1").arg(error));
}

}  // namespace

TrafficObfuscationChannel::TrafficObfuscationChannel(engine::BinaryMessenger* messenger, QString programDir,
                                                     QString key)
    : channel_(messenger, QString::fromLatin1(kName)), programDir_(std::move(programDir)), key_(std::move(key)) {
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onMethodCall(call, result); });
}

TrafficObfuscationChannel::~TrafficObfuscationChannel() {
    channel_.setMethodCallHandler({});
    if (process_) {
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
    QObject::connect(old, &QProcess::finished, old, [this, text, result]() { launch(text, result); });
    old->terminate();
    QTimer::singleShot(2000, old, [old]() {
        if (old) old->kill();
    });
}

void TrafficObfuscationChannel::launch(const QString& endpoint, const engine::MethodResult& result) {
    if (process_) process_->deleteLater();
    conf_ = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("doro-udp2raw-XXXXXX.conf")));
    if (!conf_->open()) {
        launchFailed(result, errno);
        return;
    }
    conf_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    conf_->write(QByteArrayLiteral("-k ") + key_.toUtf8() + '\n');
    conf_->flush();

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
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const bool elevated = ::geteuid() != 0;
    if (elevated) {
        process->setProgram(QString::fromLatin1(kPkexec));
        process->setArguments(QStringList{QDir(programDir_).filePath(QStringLiteral("native/doro-udp2raw-front"))} +
                              udp2rawArgs);
    } else {
        process->setProgram(programPath());
        process->setArguments(udp2rawArgs);
        process->setStandardInputFile(QProcess::nullDevice());
    }
    process->setStandardOutputFile(QProcess::nullDevice());
    process_ = process;
    debugLine(QStringLiteral("========== EXECUTE COMMAND =========="));
    debugLine(process->program() + QLatin1Char(' ') + process->arguments().join(QLatin1Char(' ')));

    auto answered = std::make_shared<bool>(false);
    QObject::connect(
        process, &QProcess::finished, process, [result, answered, elevated](int code, QProcess::ExitStatus) {
            if (std::exchange(*answered, true)) return;
            if (elevated && code == kPkexecNotAuthorized)
                result.error(QStringLiteral("ELEVATION_CANCELLED"), QStringLiteral("User refused elevation"));
            else launchFailed(result, code);
        });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, result, answered](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart || std::exchange(*answered, true)) return;
                         // The system's reason when the program cannot be run; an executable that still does not
                         // start is not one this system can run.
                         const QByteArray path = QFile::encodeName(process->program());
                         launchFailed(result, ::access(path.constData(), X_OK) != 0 ? errno : ENOEXEC);
                     });
    const QString text = endpoint;
    QTimer::singleShot(kStartupGraceMs, process, [process, result, answered, text]() {
        if (process->state() != QProcess::Running || std::exchange(*answered, true)) return;
        result.success(QStringLiteral("Process started with endpoint: ") + text);
    });
    process->start();
}

void TrafficObfuscationChannel::stop(const engine::MethodResult& result) {
    debugLine(QStringLiteral("StopTrafficObfuscation called"));
    if (!process_ || process_->state() == QProcess::NotRunning) {
        debugLine(QStringLiteral("No udp2raw processes found to terminate"));
        result.success(QStringLiteral("No running traffic obfuscation process found"));
        return;
    }
    QPointer<QProcess> process = process_;
    process_.clear();
    process->disconnect();
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // An elevated front cannot be signalled; it ends udp2raw when its input closes.
    process->closeWriteChannel();
    process->terminate();
    QTimer::singleShot(2000, process, [process]() {
        if (process) process->kill();
    });
    debugLine(QStringLiteral("Successfully terminated udp2raw processes"));
    result.success(QStringLiteral("Traffic obfuscation stopped"));
}

}  // namespace host
