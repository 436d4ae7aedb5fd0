// An app module that writes what the host hands it to the file named by DORO_ECHO_FILE, one line
// each: "arg <argument>", "listen <reply>" (the answer to "startListening", "null" for none) and
// "uri <link>" for every "onUri". With DORO_ECHO_LISTEN_WHEN set it asks for links only once that
// file exists. DORO_ECHO_FAIL=entry makes the entry point fail; =step reports a failed start-up step.
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "engine/root_view.h"

#include <QFile>
#include <QLabel>
#include <QTimer>

namespace {

void record(const QString& line) {
    QFile file(qEnvironmentVariable("DORO_ECHO_FILE"));
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    file.write(line.toUtf8() + '\n');
}

void startListening(engine::BinaryMessenger* messenger) {
    engine::MethodChannel(messenger, QStringLiteral("doro/deep_link"))
        .invokeMethod(QStringLiteral("startListening"), {}, [](const engine::MethodResponse& r) {
            record(QStringLiteral("listen ") + (r.value.isNull() ? QStringLiteral("null") : r.value.toString()));
        });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int doro_app_main(const engine::AppEntryContext* context) {
    const QString fail = qEnvironmentVariable("DORO_ECHO_FAIL");
    if (fail == QLatin1String("entry")) return 3;
    for (const QString& a : context->arguments) record(QStringLiteral("arg ") + a);
    engine::BinaryMessenger* messenger = context->messenger;
    engine::MethodChannel(messenger, QStringLiteral("doro/deep_link"))
        .setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
            record(QStringLiteral("uri ") + call.arguments.toString());
            result.success();
        });
    context->rootView->setContent(new QLabel(QStringLiteral("echo")));
    context->rootView->scheduleFrame();
    if (fail == QLatin1String("step")) {
        engine::Engine* engine = context->engine;
        QTimer::singleShot(0, engine,
                           [engine]() { engine->reportAppFailure(QStringLiteral("a start-up step threw")); });
        return 0;
    }
    const QString gate = qEnvironmentVariable("DORO_ECHO_LISTEN_WHEN");
    if (gate.isEmpty()) {
        startListening(messenger);
    } else {
        auto* timer = new QTimer(context->rootView);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, gate, messenger]() {
            if (!QFile::exists(gate)) return;
            timer->stop();
            startListening(messenger);
        });
        timer->start(20);
    }
    record(QStringLiteral("started"));
    return 0;
}
