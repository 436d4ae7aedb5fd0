/*
 * Makes the single-answer manager calls that accompany the control stream. Host, token store and
 * stub are read from the client at each call, so no copy here can go stale. The per-method rules
 * supply the call options, and failures of a call surface as exceptions from the co_await.
 */
#include "shared/net/stream/manager_stream_calls.h"
#include "shared/net/doro_client_stub.h"

#include "shared/net/doro_client_methods.h"
#include "shared/net/grpc_client.h"
#include "shared/net/interceptors/token_refresh_interceptor.h"

#include "manager/v25/client.pb.h"

#include <chrono>

namespace net {

namespace pb = manager::v25::client;

ControlStreamTarget::Endpoint ManagerStreamCalls::endpoint() const {
    return {grpc_->grpcHost(), grpc_->grpcPort(), grpc_->useTls()};
}

QString ManagerStreamCalls::accessToken() const {
    auto* tokens = grpc_->services().tokens;
    return tokens ? tokens->accessToken() : QString();
}

const NetServices& ManagerStreamCalls::services() const { return grpc_->services(); }

QCoro::Task<bool> ManagerStreamCalls::ping(qint64 timeoutMs) {
    if (!grpc_->hasStub()) co_return false;
    const auto* tokens = grpc_->services().tokens;
    if (!tokens) co_return false;
    auto options = MethodRule::get("Ping").callOptions(*tokens);
    // Overrides the rule's deadline with the caller's, since a connect decides itself how long it
    // waits for readiness.
    options.timeout = std::chrono::milliseconds(timeoutMs);
    auto call = grpc_->stub().ping(pb::Empty(), std::move(options));
    // A failed call throws here, so false means only that nothing was sent.
    co_await std::move(call);
    co_return true;
}

QCoro::Task<> ManagerStreamCalls::clientReport(QString networkId, QString serviceNodeId, qint64 port) {
    pb::Connection_ReportReq req;
    req.set_network_id(networkId.toStdString());
    req.set_service_node_id(serviceNodeId.toStdString());
    req.set_reported_port(port);
    const auto* tokens = grpc_->services().tokens;
    // Checked before the options are built, because the rule takes the store by reference.
    if (!tokens) throw NetException(NetError::exception(QStringLiteral("no token store")));
    auto options = MethodRule::get("ClientReport").callOptions(*tokens);
    if (!grpc_->hasStub()) throw NetException(NetError::exception(QStringLiteral("manager connection not set up")));
    auto call = grpc_->stub().clientReport(std::move(req), std::move(options));
    co_await std::move(call);
}

QCoro::Task<bool> ManagerStreamCalls::refreshToken(NetError error) {
    auto refresh = TokenRefreshInterceptor::instance().handleTokenRefresh(std::move(error));
    co_return co_await std::move(refresh);
}

}  // namespace net
