/*
 * Decides whether an error means the connection is gone and, if so, has concurrent callers share a
 * single reconnect. An error passes the classification, the attempt limit and the endpoint check
 * before it reaches the shared flight. Callers learn the outcome as a bool, since exceptions from
 * the reconnect are logged and turned into false. The client is held weakly and looked up on
 * demand, so it may be registered late or destroyed while work is pending.
 */
#include "shared/net/interceptors/connection_error_interceptor.h"

#include "shared/net/grpc_client.h"
#include "shared/net/grpc_error_classifier.h"
#include "shared/net/net_services.h"

#include "kit/deps.h"

#include <QStringList>

#include <functional>

namespace net {
namespace {
const QString kConnectionErrorInterceptorTag = QStringLiteral("gRPC");
}

ConnectionErrorInterceptor& ConnectionErrorInterceptor::instance() {
    // Allocated once and never deleted, so no destructor runs during static teardown at exit.
    static ConnectionErrorInterceptor* i = new ConnectionErrorInterceptor;
    return *i;
}

GrpcClient* ConnectionErrorInterceptor::client() {
    // The QPointer turns null when the client is destroyed, and the next call then searches the
    // registry again.
    if (!client_) client_ = kit::Deps::instance().tryFind<GrpcClient>();
    return client_;
}

bool ConnectionErrorInterceptor::isGrpcConnectionError(const NetError& error) {
    const QString text = error.toString();
    static const QStringList nameResolution{
        QStringLiteral("Failed host lookup"),
        QStringLiteral("nodename nor servname provided"),
        QStringLiteral("Name or service not known"),
        QStringLiteral("No address associated with hostname"),
        QStringLiteral("HTTP request completed without a status"),
        QStringLiteral("CORS"),
    };
    // These phrases are matched with their capitals against the unlowered text, and they are
    // tested first because a reconnect does not cure them.
    for (const QString& n : nameResolution)
        if (text.contains(n)) return false;
    // Must precede the code test at the end: an UNAVAILABLE "DNS resolution failed" would
    // otherwise count as a lost connection.
    if (GrpcErrorClassifier::classify(error) == GrpcErrorClass::NameResolution) return false;
    static const QStringList gone{
        QStringLiteral("unavailable"),
        QStringLiteral("broken pipe"),
        QStringLiteral("connection refused"),
        QStringLiteral("transport error"),
        QStringLiteral("forcefully terminated"),
        QStringLiteral("deadline exceeded"),
        QStringLiteral("socket error"),
        QStringLiteral("connection error"),
        QStringLiteral("network is unreachable"),
        QStringLiteral("grpc client is not ready"),
    };
    const QString lower = text.toLower();
    for (const QString& n : gone)
        if (lower.contains(n)) return true;
    return error.hasCode(grpc::StatusCode::UNAVAILABLE) || error.hasCode(grpc::StatusCode::DEADLINE_EXCEEDED);
}

void ConnectionErrorInterceptor::reset() { reconnect_ = std::make_unique<kit::SingleFlight<bool>>(); }

// Static, with the client pointer passed by value, so the coroutine frame does not depend on the
// interceptor. A client already destroyed gives false without a warning.
QCoro::Task<bool> ConnectionErrorInterceptor::runReconnect(QPointer<GrpcClient> client) {
    bool ok = false;
    try {
        if (client) {
            co_await client->reconnect();
            ok = true;
        }
    } catch (...) {
        netWarning(QStringLiteral("gRPC reconnect failed: %1").arg(netErrorFromCurrentException().toString()),
                   kConnectionErrorInterceptorTag);
    }
    co_return ok;
}

// The error is taken by value because a coroutine's reference parameter could dangle once the
// caller's object is gone.
QCoro::Task<bool> ConnectionErrorInterceptor::handleConnectionError(NetError error, int attempt) {
    if (!isGrpcConnectionError(error)) co_return false;
    // Attempts 0 and 1 may reconnect; from 2 on the caller gets false, which bounds a retry loop
    // that counts upwards.
    if (attempt >= 2) {
        netWarning(QStringLiteral("❌ Maximum reconnection attempts reached"), kConnectionErrorInterceptorTag);
        co_return false;
    }
    GrpcClient* c = client();
    if (!c || !c->hasConfiguredEndpoint()) {
        netInfo(QStringLiteral("gRPC reconnect skipped: endpoint not configured"), kConnectionErrorInterceptorTag);
        co_return false;
    }
    // Affects the log alone; joining happens inside run().
    if (reconnect_->running())
        netInfo(QStringLiteral("gRPC reconnect in flight, waiting for it"), kConnectionErrorInterceptorTag);
    // Named objects only: GCC 12 destroys some temporaries of a co_await expression twice.
    std::function<QCoro::Task<bool>()> work = [client = QPointer<GrpcClient>(c)] { return runReconnect(client); };
    // The lambda is no coroutine itself: it passes its pointer by value to runReconnect, whose
    // frame therefore does not need the closure to survive.
    QCoro::Task<bool> flight = reconnect_->run(std::move(work));
    const bool ok = co_await flight;
    co_return ok;
}

}  // namespace net
