// Runs the tunnel plug-in in a process of its own: reads the start arguments as JSON on standard
// input, starts the tunnel and prints every stage on a line of its own until it is killed.
#include "plugins/tunnel/tunnel_plugin.h"

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QVariantMap>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) return 2;
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 2;
    const QVariantMap start = QJsonDocument::fromJson(in.readAll()).toVariant().toMap();

    engine::MessengerHub hub;
    tunnel::TunnelPlugin plugin(hub.nativeSide(), {args[1], QString::fromLatin1(tunnel::kTunnelChannelPrefix), 1000});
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
    control.invokeMethod(QStringLiteral("start"), start, [](const engine::MethodResponse& r) {
        std::printf("start %s %s\n", r.isSuccess() ? "ok" : "error", r.errorMessage.toUtf8().constData());
        std::fflush(stdout);
    });
    return app.exec();
}
