#include "tunnel_plugin.h"

#include "platform/linux/service_control.h"
#include "platform/linux/service_request.h"
#include "platform/linux/tunnel_service_client.h"
#include "wg_config.h"

#include "kit/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace tunnel {

namespace {

QString logTag() { return QStringLiteral("[TunnelPlugin]"); }

bool isStringList(const QVariant& v, QStringList* out) {
    if (!v.isValid() || v.isNull()) return true;
    if (v.typeId() != QMetaType::QVariantList) return false;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString) return false;
        out->append(item.toString());
    }
    return true;
}

QString text(const QVariantMap& m, const char* key, bool* ok) {
    const QVariant v = m.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() != QMetaType::QString) *ok = false;
    return v.toString();
}

// Kept out of the coroutines: GCC 12 mishandles initializer lists inside them.
QJsonObject statsCommand() { return QJsonObject{{QStringLiteral("cmd"), QStringLiteral("stats")}}; }

QVariantMap trafficStats(qint64 sent, qint64 recv, qint64 sentIncr, qint64 recvIncr, qint64 connectedAtMs) {
    return {{QStringLiteral("sentTotal"), sent},
            {QStringLiteral("recvTotal"), recv},
            {QStringLiteral("sentIncr"), sentIncr},
            {QStringLiteral("recvIncr"), recvIncr},
            {QStringLiteral("connectedAtMs"), connectedAtMs}};
}

}  // namespace

TunnelPlugin::TunnelPlugin(engine::BinaryMessenger* messenger, Options options, QObject* parent)
    : QObject(parent),
      messenger_(messenger),
      options_(std::move(options)),
      control_(messenger, options_.channelPrefix + QLatin1String("/wgcontrol")) {
    if (options_.servicePath.isEmpty())
        options_.servicePath = QCoreApplication::applicationDirPath() + QLatin1String("/doro-tunnel-service");
    counter_ = new kit::Timer(this);
    counter_->setInterval(options_.trafficIntervalMs);
    connect(counter_, &kit::Timer::timeout, this, [this] { sampleTraffic(); });

    control_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onCall(call, result); });

    QPointer<TunnelPlugin> self(this);
    engine::EventChannel(messenger, options_.channelPrefix + QLatin1String("/wgstage"))
        .setStreamHandler(
            {[self](const QVariant&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::StreamError> {
                 if (self) self->stageSink_ = std::move(sink);
                 return std::nullopt;
             },
             [self](const QVariant&) -> std::optional<engine::StreamError> {
                 if (self) self->stageSink_.reset();
                 return std::nullopt;
             }});
    engine::EventChannel(messenger, options_.channelPrefix + QLatin1String("/grpc_stream"))
        .setStreamHandler(
            {[self](const QVariant&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::StreamError> {
                 if (self) self->streamSink_ = std::move(sink);
                 return std::nullopt;
             },
             [self](const QVariant&) -> std::optional<engine::StreamError> {
                 if (self) self->streamSink_.reset();
                 return std::nullopt;
             }});
}

TunnelPlugin::~TunnelPlugin() {
    // The tunnel outlives the plug-in on purpose: the service is left to the app's cleanup.
    control_.setMethodCallHandler({});
    engine::EventChannel(messenger_, options_.channelPrefix + QLatin1String("/wgstage")).setStreamHandler({});
    engine::EventChannel(messenger_, options_.channelPrefix + QLatin1String("/grpc_stream")).setStreamHandler({});
}

void TunnelPlugin::registerWith(engine::PluginRegistrar* registrar) {
    QObject* owner = registrar->owner() ? registrar->owner() : registrar->window();
    auto* plugin = new TunnelPlugin(registrar->messenger(), Options{}, owner);
    if (!owner) plugin->setParent(QCoreApplication::instance());
}

void registerTunnelPlugin(engine::PluginRegistrar* registrar) { TunnelPlugin::registerWith(registrar); }

void TunnelPlugin::onCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    const QString& m = call.method;
    if (m == QLatin1String("initialize")) {
        const QVariantMap args = call.arguments.toMap();
        const QString name = args.value(QStringLiteral("win32ServiceName")).toString();
        if (!name.isEmpty()) {
            if (!isValidInterfaceName(name)) {
                result.error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("invalid service name"));
                return;
            }
            if (client_ && name != serviceName_) {
                result.error(QStringLiteral("BUSY"), QStringLiteral("a tunnel is running under another name"));
                return;
            }
            serviceName_ = name;
        }
        result.success();
    } else if (m == QLatin1String("start")) {
        start(call.arguments, result);
    } else if (m == QLatin1String("stop")) {
        stop(result);
    } else if (m == QLatin1String("stage")) {
        result.success(stage_);
    } else if (m == QLatin1String("getState")) {
        result.success(state());
    } else if (m == QLatin1String("startTrafficCounter")) {
        if (!counter_->isActive()) counter_->start();
        result.success();
    } else if (m == QLatin1String("stopTrafficCounter")) {
        counter_->stop();
        result.success();
    } else {
        result.notImplemented();
    }
}

QVariantMap TunnelPlugin::state() const {
    return {{QStringLiteral("stage"), stage_},
            {QStringLiteral("serviceName"), serviceName_},
            {QStringLiteral("connectedAtMs"), connectedAtMs_},
            {QStringLiteral("recvTotal"), recvTotal_},
            {QStringLiteral("sentTotal"), sentTotal_},
            {QStringLiteral("lastError"), lastError_},
            {QStringLiteral("trafficCounter"), counter_->isActive()}};
}

void TunnelPlugin::setStage(const QString& stage) {
    if (stage == stage_) return;
    stage_ = stage;
    qInfo().noquote() << logTag() << "stage" << stage;
    if (stageSink_) stageSink_->success(stage);
}

void TunnelPlugin::failStart(const QString& stage, const QString& reason) {
    lastError_ = reason;
    qWarning().noquote() << logTag() << "start failed:" << reason;
    setStage(stage);
    setStage(QStringLiteral("disconnected"));
}

void TunnelPlugin::pushStreamEvent(const QString& method, const QVariant& data) {
    if (streamSink_)
        streamSink_->success(QVariantMap{{QStringLiteral("method"), method}, {QStringLiteral("data"), data}});
}

QCoro::Task<> TunnelPlugin::start(QVariant arguments, engine::MethodResult result) {
    if (starting_ || stopping_ || client_) {
        result.error(QStringLiteral("ALREADY_RUNNING"), QStringLiteral("a tunnel is already running; stop it first"));
        co_return;
    }
    const QVariantMap args = arguments.toMap();
    bool ok = arguments.typeId() == QMetaType::QVariantMap;
    const QString config = text(args, "wgQuickConfig", &ok);
    const QString managerIp = text(args, "managerIp", &ok);
    const QString serverIp = text(args, "serverIp", &ok);
    QStringList dns, domains;
    ok = isStringList(args.value(QStringLiteral("dnsServers")), &dns) && ok;
    ok = isStringList(args.value(QStringLiteral("splitDomains")), &domains) && ok;
    QString error;
    if (!ok) error = QStringLiteral("malformed start arguments");
    else if (!ServiceRequest::validate(config, managerIp, serverIp, dns, domains, &error)) {}
    if (!error.isEmpty()) {
        failStart(QStringLiteral("invalid"), error);
        result.error(QStringLiteral("INVALID_CONFIG"), error);
        co_return;
    }
    const TunnelServiceControl::Status existing = TunnelServiceControl(serviceName_).query();
    if (existing.pid > 0) {
        const QString why =
            QStringLiteral("the tunnel service %1 is already running (pid %2)").arg(serviceName_).arg(existing.pid);
        lastError_ = why;
        result.error(QStringLiteral("SERVICE_RUNNING"), why);
        co_return;
    }

    QPointer<TunnelPlugin> self(this);
    starting_ = true;
    lastError_.clear();
    connectedAtMs_ = 0;
    recvTotal_ = 0;
    sentTotal_ = 0;
    setStage(QStringLiteral("prepare"));
    auto* client = new TunnelServiceClient(options_.servicePath, serviceName_, this);
    client_ = client;
    connect(client, &TunnelServiceClient::stageChanged, this, &TunnelPlugin::onServiceStage);
    connect(client, &TunnelServiceClient::healthChanged, this, [this](bool healthy, const QString& reason) {
        if (healthy) pushStreamEvent(QStringLiteral("connectionHealthy"), QVariantMap{});
        else
            pushStreamEvent(QStringLiteral("connectionUnhealthy"),
                            QVariantMap{{QStringLiteral("reason"), reason}, {QStringLiteral("isDmg"), false}});
    });
    connect(client, &TunnelServiceClient::lost, this, &TunnelPlugin::onServiceLost);

    bool denied = false;
    const QString launchError =
        co_await client->launch(ServiceRequest::encode(config, managerIp, serverIp, dns, domains), &denied);
    if (!self) co_return;
    starting_ = false;
    if (!launchError.isEmpty()) {
        dropClient();
        failStart(denied ? QStringLiteral("denied") : QStringLiteral("invalid"), launchError);
        result.error(denied ? QStringLiteral("ELEVATION_DENIED") : QStringLiteral("START_FAILED"), launchError);
        co_return;
    }
    qInfo().noquote() << logTag() << "service" << serviceName_ << "accepted the tunnel";
    result.success();
}

void TunnelPlugin::onServiceStage(const QString& stage, const QString& error, qint64 connectedAtMs) {
    if (!error.isEmpty()) {
        lastError_ = error;
        qWarning().noquote() << logTag() << "tunnel error:" << error;
    }
    if (stage == QLatin1String("connected") && connectedAtMs > 0) connectedAtMs_ = connectedAtMs;
    static const QStringList known{QStringLiteral("prepare"),      QStringLiteral("connecting"),
                                   QStringLiteral("connected"),    QStringLiteral("disconnecting"),
                                   QStringLiteral("disconnected"), QStringLiteral("invalid")};
    if (known.contains(stage)) setStage(stage);
}

void TunnelPlugin::onServiceLost() {
    dropClient();
    if (stage_ != QLatin1String("disconnected")) {
        if (!stopping_ && lastError_.isEmpty()) lastError_ = QStringLiteral("the tunnel service ended");
        setStage(QStringLiteral("disconnected"));
    }
}

void TunnelPlugin::dropClient() {
    if (client_) client_->deleteLater();
    client_ = nullptr;
}

QCoro::Task<> TunnelPlugin::stop(engine::MethodResult result) {
    QPointer<TunnelPlugin> self(this);
    // A stop during a start waits for the start to settle, then tears down what it made.
    while (starting_) {
        co_await kit::sleepFor(50);
        if (!self) co_return;
    }
    if (stopping_) {
        result.error(QStringLiteral("BUSY"), QStringLiteral("a stop is already running"));
        co_return;
    }
    QPointer<TunnelServiceClient> client = client_;
    if (!client) {
        // A service of this name left by an earlier client is stopped too.
        if (TunnelServiceControl(serviceName_).query().pid <= 0) {
            result.success(true);
            co_return;
        }
        auto* adopted = new TunnelServiceClient(options_.servicePath, serviceName_, this);
        const QString error = co_await adopted->attach();
        if (!self) co_return;
        if (!error.isEmpty()) {
            adopted->deleteLater();
            result.error(QStringLiteral("STOP_FAILED"), error);
            co_return;
        }
        client = adopted;
        client_ = adopted;
        connect(adopted, &TunnelServiceClient::lost, this, &TunnelPlugin::onServiceLost);
    }
    stopping_ = true;
    setStage(QStringLiteral("disconnecting"));
    const bool gone = co_await client->stop();
    if (!self) co_return;
    stopping_ = false;
    if (!gone) {
        result.error(QStringLiteral("STOP_FAILED"), QStringLiteral("the tunnel service did not stop"));
        co_return;
    }
    dropClient();
    setStage(QStringLiteral("disconnected"));
    result.success(true);
}

QCoro::Task<> TunnelPlugin::sampleTraffic() {
    QPointer<TunnelPlugin> self(this);
    QPointer<TunnelServiceClient> client = client_;
    if (sampling_ || !client || stage_ != QLatin1String("connected")) co_return;
    sampling_ = true;
    const auto reply = co_await client->request(statsCommand(), 3000);
    if (!self) co_return;
    sampling_ = false;
    if (!reply || !reply->value(QLatin1String("ok")).toBool()) co_return;
    const qint64 rx = static_cast<qint64>(reply->value(QLatin1String("rx")).toDouble());
    const qint64 tx = static_cast<qint64>(reply->value(QLatin1String("tx")).toDouble());
    const qint64 recvIncr = qMax<qint64>(0, rx - recvTotal_);
    const qint64 sentIncr = qMax<qint64>(0, tx - sentTotal_);
    recvTotal_ = rx;
    sentTotal_ = tx;
    if (!counter_->isActive()) co_return;
    pushStreamEvent(QStringLiteral("updateTrafficStats"), trafficStats(tx, rx, sentIncr, recvIncr, connectedAtMs_));
}

}  // namespace tunnel
