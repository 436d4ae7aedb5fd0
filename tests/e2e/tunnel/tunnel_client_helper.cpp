// Runs the tunnel plug-in in a process of its own, so that a test can run it as another user or
// kill it. Reads one command a line on standard input: the start arguments as JSON (the tunnel is
// started), "attach" (nothing is started: the plug-in reports a tunnel it finds running) or
// "stop". Prints every stage and every answer on a line of its own until it is killed.
#include "plugins/tunnel/tunnel_plugin.h"

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include "kit/clock.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QVariantMap>

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace {

void printAnswer(const char* what, const engine::MethodResponse& r) {
    std::printf("%s %s %s\n", what, r.isSuccess() ? "ok" : "error", r.errorMessage.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) return 2;

    engine::MessengerHub hub;
    tunnel::TunnelPlugin plugin(hub.nativeSide(), kit::Clock::instance(),
                                {args[1], QString::fromLatin1(tunnel::kTunnelChannelPrefix), 1000});
    const QString prefix = QString::fromLatin1(tunnel::kTunnelChannelPrefix);
    engine::EventStream stages(hub.appSide(), prefix + QStringLiteral("/wgstage"));
    stages.listen({}, {[](const QVariant& v) {
                           std::printf("stage %s\n", v.toString().toUtf8().constData());
                           std::fflush(stdout);
                       },
                       {},
                       {}});
    engine::MethodChannel control(hub.appSide(), prefix + QStringLiteral("/wgcontrol"));
    control.invokeMethod(QStringLiteral("initialize"), QVariantMap{{QStringLiteral("localizedDescription"), args[2]},
                                                                   {QStringLiteral("win32ServiceName"), args[2]}});

    const auto handle = [&control](const QByteArray& line) {
        if (line == "stop")
            control.invokeMethod(QStringLiteral("stop"), QVariantMap{},
                                 [](const engine::MethodResponse& r) { printAnswer("stop", r); });
        else if (line.startsWith('{'))
            control.invokeMethod(QStringLiteral("start"), QJsonDocument::fromJson(line).toVariant().toMap(),
                                 [](const engine::MethodResponse& r) { printAnswer("start", r); });
    };
    QByteArray input;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The last command may end without a new line.
            stdinReady.setEnabled(false);
            handle(std::exchange(input, {}).trimmed());
            return;
        }
        input.append(buffer, n);
        for (qsizetype nl = input.indexOf('\n'); nl >= 0; nl = input.indexOf('\n')) {
            const QByteArray line = input.left(nl).trimmed();
            input.remove(0, nl + 1);
            handle(line);
        }
    });
    return app.exec();
}
