/*
 * Decides what happens around a manager call: whether a failed attempt is repeated, what is logged
 * and which texts the caller gets. The retry loop in the header keeps the attempt count and
 * refresh flag and passes them in, so CallRules holds no state between calls. When afterFailure
 * answers GiveUp, the loop rethrows the error and handleError turns it into a Failure; a success
 * goes to logSuccess. A changed session leaves through StaleApiRequestException, which bypasses
 * both.
 */
#include "shared/net/repositories/base_repository.h"

#include "shared/net/error_codes.h"
#include "shared/net/grpc_error_classifier.h"
#include "shared/net/grpc_error_envelope.h"
#include "shared/net/grpc_error_message.h"
#include "shared/net/interceptors/connection_error_interceptor.h"
#include "shared/net/interceptors/token_refresh_interceptor.h"
#include "shared/net/net_services.h"

#include "kit/clock.h"
#include "kit/deps.h"

#include <QSet>
#include <QStringList>

namespace net {
namespace {

bool containsAnyOf(const QString& text, const QStringList& needles) {
    for (const QString& n : needles)
        if (text.contains(n)) return true;
    return false;
}

}  // namespace

// what_ is built from apiName_, not from the parameter, which has been moved from by then; this
// relies on apiName_ being declared before what_.
StaleApiRequestException::StaleApiRequestException(QString apiName)
    : apiName_(std::move(apiName)), what_(("API request aborted after session changed: " + apiName_).toStdString()) {}

// ----- rules -----

bool CallRules::allowsRetryWithoutToken(const QString& apiName) {
    static const QSet<QString> names{QStringLiteral("getStripeInfo"), QStringLiteral("getDoroClientProducts"),
                                     QStringLiteral("reportAnalyticsEvent")};
    return names.contains(apiName);
}

// A name listed here loses the toast in handleError; the failure is still logged and returned with
// its texts.
bool CallRules::shouldSkipErrorHandling(const QString& apiName) {
    static const QSet<QString> names{
        QStringLiteral("userLogin"),
        QStringLiteral("getGlobalConfiguration"),
        QStringLiteral("userLogout"),
        QStringLiteral("authFlowInit"),
        QStringLiteral("authFlowGetChallenge"),
        QStringLiteral("authFlowVerify"),
        QStringLiteral("authFlowMfaVerify"),
        QStringLiteral("authFlowMfaSetupInitiate"),
        QStringLiteral("authFlowMfaSetupConfirm"),
        QStringLiteral("authFlowResume"),
        QStringLiteral("authPasswordFlowVerify"),
        QStringLiteral("bindPhone"),
        QStringLiteral("bindEmail"),
        QStringLiteral("authSendCodeToPhone"),
        QStringLiteral("authSendCodeToEmail"),
        QStringLiteral("getDoroClientProducts"),
        QStringLiteral("reportAnalyticsEvent"),
        QStringLiteral("getStripeInfo"),
        QStringLiteral("authRegister"),
    };
    return names.contains(apiName);
}

// The status code decides first, then the error text, then the class from GrpcErrorClassifier; an
// error matching none is not retried. Refusing phrases are tested before retryable ones, so a text
// with both "permission denied" and "timeout" gives false.
bool CallRules::retryIf(const NetError& error) {
    const GrpcErrorClass cls = GrpcErrorClassifier::classify(error);
    if (error.isStatus()) {
        switch (error.statusCode()) {
            case grpc::StatusCode::INVALID_ARGUMENT:
            case grpc::StatusCode::NOT_FOUND:
            case grpc::StatusCode::PERMISSION_DENIED:
            case grpc::StatusCode::UNIMPLEMENTED:
                return false;
            // Both outcomes return here, so the text lists below are not consulted for this
            // status. It is retried unless the host name could not be resolved or the channel is
            // shutting down.
            case grpc::StatusCode::UNAVAILABLE: {
                const QString text = error.toString();
                if (containsAnyOf(text, {QStringLiteral("Failed host lookup"), QStringLiteral("nodename nor servname"),
                                         QStringLiteral("Channel shutting down")}))
                    return false;
                return cls != GrpcErrorClass::NameResolution && cls != GrpcErrorClass::ChannelShutdown;
            }
            default:
                break;
        }
    }
    const QString lower = error.toString().toLower();
    if (containsAnyOf(lower, {QStringLiteral("failed host lookup"), QStringLiteral("nodename nor servname provided"),
                              QStringLiteral("name or service not known"), QStringLiteral("invalid argument"),
                              QStringLiteral("permission denied"), QStringLiteral("unimplemented")}))
        return false;
    if (cls == GrpcErrorClass::NameResolution) return false;
    if (containsAnyOf(
            lower, {QStringLiteral("ldap result code 200"), QStringLiteral("forcefully terminated"),
                    QStringLiteral("transport error"), QStringLiteral("broken pipe"),
                    QStringLiteral("connection reset"), QStringLiteral("timeout"), QStringLiteral("deadline exceeded"),
                    QStringLiteral("stream was terminated by peer"), QStringLiteral("http/2 error: stream error")}))
        return true;
    return cls == GrpcErrorClass::Reset || cls == GrpcErrorClass::Timeout || cls == GrpcErrorClass::TransportGone;
}

// Covers more than retryIf accepts: a failed host lookup marks the transport as gone although the
// error is not retryable there.
bool CallRules::marksTransportGone(const NetError& error) {
    if (error.hasCode(grpc::StatusCode::UNAVAILABLE) || error.hasCode(grpc::StatusCode::DEADLINE_EXCEEDED)) return true;
    const QString lower = error.toString().toLower();
    if (containsAnyOf(
            lower,
            {QStringLiteral("unavailable"), QStringLiteral("broken pipe"), QStringLiteral("connection refused"),
             QStringLiteral("transport error"), QStringLiteral("forcefully terminated"),
             QStringLiteral("deadline exceeded"), QStringLiteral("socket error"), QStringLiteral("connection error"),
             QStringLiteral("channel shutting down"), QStringLiteral("failed host lookup"),
             QStringLiteral("nodename nor servname provided"), QStringLiteral("name or service not known"),
             QStringLiteral("no address associated with hostname")}))
        return true;
    // The same conditions in our runtime's wording.
    const GrpcErrorClass cls = GrpcErrorClassifier::classify(error);
    return cls == GrpcErrorClass::NameResolution || cls == GrpcErrorClass::TransportGone ||
           cls == GrpcErrorClass::ChannelShutdown;
}

void CallRules::updateGrpcConnectedOnError(GrpcClient* client, const NetError& error) {
    if (client && marksTransportGone(error)) client->markTransportGone();
}

// The order of the checks matters: a token refresh is tried even when maxRetries is 0, and the
// attempt limit applies only if no reconnect was granted. error and apiName are taken by value so
// that they stay valid in the coroutine frame across the awaits.
QCoro::Task<RetryStep> CallRules::afterFailure(GrpcClient* client, NetError error, QString apiName, int attempt,
                                               bool refreshDone, int maxRetries) {
    QPointer<GrpcClient> guard(client);
    netWarning(QStringLiteral("❌ API call %1 failed (attempt %2): %3").arg(apiName).arg(attempt).arg(error.toString()));
    updateGrpcConnectedOnError(client, error);
    // Last use of the raw client pointer, ahead of the first co_await, since the client could be
    // destroyed while this coroutine is suspended. No client counts as no token.
    const QString token = client ? client->services().tokens->accessToken() : QString();
    if (token.isEmpty() && !allowsRetryWithoutToken(apiName)) co_return RetryStep::GiveUp;
    if (error.isException()) {
        // refreshDone limits a call to one retry by refresh. That retry still counts as an
        // attempt: with maxRetries 1 and a refresh after attempt 1, a failed attempt 2 is already
        // over the limit below.
        if (!refreshDone && co_await TokenRefreshInterceptor::instance().handleTokenRefresh(error)) {
            netInfo(QStringLiteral("🔄 Token refreshed, retrying API call"));
            co_return RetryStep::RetryAfterRefresh;
        }
        if (maxRetries == 0) co_return RetryStep::GiveUp;
        // A granted reconnect returns before the attempt limit is looked at; the interceptor is
        // handed the attempt number.
        if (co_await ConnectionErrorInterceptor::instance().handleConnectionError(error, attempt)) {
            netInfo(QStringLiteral("🔄 Reconnected, retrying API call"));
            co_return RetryStep::RetryNow;
        }
    }
    if (maxRetries == 0) co_return RetryStep::GiveUp;
    // Attempts count from 1, so maxRetries 2 lets failures 1 and 2 be retried, and failure 3 ends
    // here. The loop's delays after those two are 1 s and 2 s.
    if (attempt > maxRetries) {
        netWarning(QStringLiteral("❌ Maximum retry attempts (%1) reached for %2").arg(maxRetries).arg(apiName));
        co_return RetryStep::GiveUp;
    }
    // Only exceptions are put to retryIf; another kind of error is retried while the budget lasts.
    if (error.isException() && !retryIf(error)) {
        netWarning(QStringLiteral("❌ Non-retryable error, giving up"));
        co_return RetryStep::GiveUp;
    }
    netInfo(QStringLiteral("⏳ Waiting %1s before retrying %2").arg(attempt).arg(apiName));
    co_return RetryStep::RetryAfterDelay;
}

QString CallRules::apiNameOf(const MethodRule& rule, const QString& chosen) {
    const QString own = QString::fromLatin1(rule.apiName);
    if (own.isEmpty()) return QString::fromLatin1(rule.method);
    if (!own.contains(QLatin1Char('|'))) return own;
    // The names are compared whole: for "a|b" the choice "b" is accepted, while "c" or an empty
    // choice falls back to the method's name.
    const QStringList offered = own.split(QLatin1Char('|'));
    return offered.contains(chosen) ? chosen : QString::fromLatin1(rule.method);
}

CallRules::Failure CallRules::handleError(const NetServices& services, const NetError& error, const QString& apiName,
                                          std::shared_ptr<const google::protobuf::Message> params, bool hiddenParams,
                                          qint64 elapsedMs) {
    const auto envelope = GrpcErrorEnvelope::tryParse(error);
    GrpcApiLog record;
    record.apiName = apiName;
    if (error.isStatus()) {
        record.code = error.code();
        record.statusMessage = error.message();
    } else {
        record.statusMessage = error.toString();
    }
    record.elapsedMs = elapsedMs;
    record.params = std::move(params);
    record.error = error.toString();
    if (envelope) {
        record.errorCode = envelope->code;
        record.traceId = envelope->traceId;
    }
    record.hiddenParams = hiddenParams;
    ApiLogger::log(record);
    netWarning(QStringLiteral("API call %1 failed: %2").arg(apiName, error.toString()));

    if (!envelope) return Failure{GrpcErrorMessage::getGenericErrorMsg(services, error), std::nullopt, std::nullopt};

    const QString& code = envelope->code;
    // An MFA gate code gets no toast; the gate is presented for it below instead, whatever the API
    // name.
    const bool showToast = !ErrorCodes::isMfaGateCode(code) && !ErrorCodes::isFlowFatal(code) &&
                           apiName != QLatin1String("renameUser") && apiName != QLatin1String("authFlowResume") &&
                           !shouldSkipErrorHandling(apiName);
    QString text = GrpcErrorMessage::getEnvelopeErrorMsg(services, *envelope, showToast);
    if (ErrorCodes::isMfaGateCode(code)) services.mfaGate->present(code);
    // Keeps the message from staying empty: the envelope's reason is used first, then its code.
    if (text.isEmpty()) text = envelope->reason.value_or(code);
    return Failure{text, envelope->reason, code};
}

void CallRules::logSuccess(const QString& apiName, std::shared_ptr<const google::protobuf::Message> params,
                           std::shared_ptr<const google::protobuf::Message> response, bool hiddenParams,
                           qint64 elapsedMs) {
    GrpcApiLog record;
    record.apiName = apiName;
    record.code = 0;
    record.statusMessage = QStringLiteral("OK");
    record.elapsedMs = elapsedMs;
    record.params = std::move(params);
    record.response = std::move(response);
    record.hiddenParams = hiddenParams;
    ApiLogger::log(record);
}

// ----- repository -----

BaseRepository::BaseRepository(GrpcClient* client)
    : client_(client ? client : kit::Deps::instance().tryFind<GrpcClient>()) {
    if (client_) services_ = client_->services();
    else netError(QStringLiteral("Repository made without a GrpcClient; its calls fail"));
    // Comes after the copy, so it applies to the client's services as well as to a default-built
    // set. It has to leave usable pointers, as handleError and the retry loop dereference mfaGate
    // and tokens directly.
    services_.withFallbacks();
}

// generation is the number read when apiCall began. The loop checks it before an attempt, once the
// channel is ready and after the answer, so an answer that arrives after the number went from 4 to
// 5 is dropped. A destroyed client does not throw here; the loop tests for that itself.
void BaseRepository::ensureCurrent(const QPointer<GrpcClient>& client, quint64 generation, const QString& apiName) {
    if (client && client->apiRequestGeneration() != generation) throw StaleApiRequestException(apiName);
}

}  // namespace net
