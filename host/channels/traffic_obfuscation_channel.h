#pragma once

#include "engine/method_channel.h"

#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTemporaryFile>

#include <memory>

namespace host {

// "traffic_obfuscation": starts and stops udp2raw (the file "udp2raw" in the "native" folder next to
// the host) in client mode on 127.0.0.1:50001 towards the endpoint the app gives. The host keeps
// the one process it started: a start stops an earlier one of ours first, a stop ends only ours, and
// the host's exit ends it. The key goes to udp2raw in a user-only configuration file, never on its
// command line. Without root the start goes through pkexec and the privileged front next to it,
// which reports once udp2raw runs and ends it when the host's end of its input closes; the start
// is answered only then (or when the elevation was refused), however long the prompt waits.
class TrafficObfuscationChannel {
public:
    static constexpr const char* kName = "traffic_obfuscation";
    // udp2raw's own default key, used when no key is configured.
    static constexpr const char* kDefaultKey = "secret key";
    // A udp2raw gone within this time after its start has failed to start.
    static constexpr int kStartupGraceMs = 300;

    // How udp2raw is started: as it is (the host runs as root) or through the elevation program.
    enum class Launch { Direct, Elevated };
    static Launch launchForThisProcess();

    TrafficObfuscationChannel(engine::BinaryMessenger* messenger, QString programDir, QString key = kDefaultKey,
                              Launch launch = launchForThisProcess());
    ~TrafficObfuscationChannel();
    TrafficObfuscationChannel(const TrafficObfuscationChannel&) = delete;
    TrafficObfuscationChannel& operator=(const TrafficObfuscationChannel&) = delete;

    QString programPath() const;
    // The process id of our running udp2raw (of the front when elevated), or 0.
    qint64 runningPid() const;

private:
    void onMethodCall(const engine::MethodCall& call, const engine::MethodResult& result);
    void start(const QVariant& arguments, const engine::MethodResult& result);
    void launch(const QString& endpoint, const engine::MethodResult& result);
    void stop(const engine::MethodResult& result);

    struct StartAnswer;

    engine::MethodChannel channel_;
    QString programDir_;
    QString key_;
    Launch launch_;
    QPointer<QProcess> process_;
    // The answer of the start in progress, until it is given.
    std::shared_ptr<StartAnswer> pending_;
    std::unique_ptr<QTemporaryFile> conf_;
};

}  // namespace host
