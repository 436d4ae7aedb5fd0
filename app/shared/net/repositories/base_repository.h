#pragma once

#include "shared/net/api_logger.h"
#include "shared/net/api_result.h"
#include "shared/net/doro_client_methods.h"
#include "shared/net/doro_client_stub.h"
#include "shared/net/grpc_bridge.h"
#include "shared/net/grpc_client.h"
#include "shared/net/net_error.h"

#include "shared/net/net_services.h"

#include "kit/clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <google/protobuf/message.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace net {

// A call that a logout or a new manager join made stale.
class StaleApiRequestException : public std::exception {
public:
    explicit StaleApiRequestException(QString apiName);
    const QString& apiName() const { return apiName_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString apiName_;
    std::string what_;
};

// What the retry loop does after a failed attempt.
enum class RetryStep { GiveUp, RetryAfterRefresh, RetryNow, RetryAfterDelay };

// The decisions of the call wrapper, apart from its template.
class CallRules {
public:
    // After a failed attempt n (1-based) of `apiName`.
    static QCoro::Task<RetryStep> afterFailure(GrpcClient* client, NetError error, QString apiName, int attempt,
                                               bool refreshDone, int maxRetries);
    // The API name of a call under `rule`: the row's own, or `chosen` when the row offers a
    // choice ("a|b"); the method's name when the row has none or `chosen` is not offered.
    static QString apiNameOf(const MethodRule& rule, const QString& chosen);
    static bool retryIf(const NetError& error);
    static bool marksTransportGone(const NetError& error);
    static void updateGrpcConnectedOnError(GrpcClient* client, const NetError& error);
    static bool allowsRetryWithoutToken(const QString& apiName);
    static bool shouldSkipErrorHandling(const QString& apiName);

    struct Failure {
        QString message;
        std::optional<QString> reason;
        std::optional<QString> errorCode;
    };
    // Logs the failed call and turns it into the failure's texts (showing a toast when due).
    static Failure handleError(const NetServices& services, const NetError& error, const QString& apiName,
                               std::shared_ptr<const google::protobuf::Message> params, bool hiddenParams,
                               qint64 elapsedMs);
    static void logSuccess(const QString& apiName, std::shared_ptr<const google::protobuf::Message> params,
                           std::shared_ptr<const google::protobuf::Message> response, bool hiddenParams,
                           qint64 elapsedMs);
};

// What the caller decides where the method's row leaves it open.
struct CallChoice {
    QString apiName;                                    // a row offering "a|b"
    std::optional<int> maxRetries;                      // a row with the caller's budget (else 1)
    std::optional<std::chrono::milliseconds> deadline;  // a row whose deadline the caller may set
};

// One attempt of a call: the stub of the live channel and the options built for this attempt.
template <class T>
using AttemptFn = std::function<QCoro::Task<T>(DoroClientStub&, CallOptions)>;

// Base of the repositories: every unary manager call runs through apiCall().
class BaseRepository {
public:
    // The client from the registry unless one is given.
    explicit BaseRepository(GrpcClient* client = nullptr);
    virtual ~BaseRepository() = default;

    GrpcClient* client() const { return client_; }

    // Runs the method of `rule` with the row's deadline, authorization, retry budget and log
    // treatment. `call` makes one attempt with the options it is handed (built per attempt, so
    // each carries the token stored at that moment). Never throws.
    template <class T>
    QCoro::Task<ApiResult<T>> apiCall(const MethodRule& rule, AttemptFn<T> call,
                                      std::shared_ptr<const google::protobuf::Message> params = nullptr,
                                      CallChoice choice = {}) {
        QElapsedTimer timer;
        timer.start();
        const QString apiName = CallRules::apiNameOf(rule, choice.apiName);
        const int maxRetries = rule.maxRetries >= 0 ? rule.maxRetries : choice.maxRetries.value_or(1);
        const bool hiddenParams = rule.logParams == MethodRule::LogParams::Hidden;
        // A row that logs nothing gives the API log neither its request nor its response.
        const bool logsMessages = rule.logParams != MethodRule::LogParams::None;
        if (!logsMessages) params.reset();
        QPointer<GrpcClient> client(client_);
        const NetServices services = services_;  // the repository may be gone once the call answers
        const quint64 generation = client ? client->apiRequestGeneration() : 0;
        std::optional<NetError> error;
        try {
            T response = co_await retryLoop<T>(rule, call, apiName, maxRetries, choice.deadline, generation);
            if (client) client->markCallSucceeded();
            std::shared_ptr<const google::protobuf::Message> logged;
            if constexpr (std::is_base_of_v<google::protobuf::Message, T>)
                if (logsMessages) logged = std::make_shared<T>(response);
            CallRules::logSuccess(apiName, params, logged, hiddenParams, timer.elapsed());
            co_return ApiResult<T>::success(std::move(response));
        } catch (const StaleApiRequestException&) {
            netInfo(QStringLiteral("API call aborted after session changed apiName=%1").arg(apiName));
            co_return ApiResult<T>::failure(QStringLiteral("aborted"));
        } catch (...) {
            error = netErrorFromCurrentException();
        }
        const auto f = CallRules::handleError(services, *error, apiName, params, hiddenParams, timer.elapsed());
        co_return ApiResult<T>::failure(f.message, f.reason, f.errorCode);
    }

private:
    // Reads only its arguments: a call's loop may outlive its repository.
    static void ensureCurrent(const QPointer<GrpcClient>& client, quint64 generation, const QString& apiName);

    template <class T>
    QCoro::Task<T> retryLoop(const MethodRule& rule, AttemptFn<T> call, QString apiName, int maxRetries,
                             std::optional<std::chrono::milliseconds> deadline, quint64 generation) {
        // Nothing of the repository is read once the loop has waited: it may be gone by then.
        QPointer<GrpcClient> client(client_);
        TokenStore* const tokens = services_.tokens;
        int attempt = 0;
        bool refreshDone = false;
        for (;;) {
            ensureCurrent(client, generation, apiName);
            ++attempt;
            netInfo(QStringLiteral("🔄 API call attempt %1: %2").arg(attempt).arg(apiName));
            std::exception_ptr failure;
            NetError error;
            try {
                if (!client) throw std::logic_error("no GrpcClient");
                const bool ready = co_await client->ensureReady();
                ensureCurrent(client, generation, apiName);
                if (!ready) throw NetException(NetError::exception(QStringLiteral("gRPC client is not ready")));
                const CallOptions options = rule.callOptions(*tokens, deadline);
                T response = co_await call(client->stub(), options);
                ensureCurrent(client, generation, apiName);
                co_return response;
            } catch (const StaleApiRequestException&) {
                throw;
            } catch (...) {
                failure = std::current_exception();
                error = netErrorFromCurrentException();
            }
            const RetryStep step =
                co_await CallRules::afterFailure(client, error, apiName, attempt, refreshDone, maxRetries);
            switch (step) {
                case RetryStep::GiveUp:
                    std::rethrow_exception(failure);
                case RetryStep::RetryAfterRefresh:
                    refreshDone = true;
                    break;
                case RetryStep::RetryNow:
                    break;
                case RetryStep::RetryAfterDelay:
                    co_await kit::sleepFor(qint64(attempt) * 1000);
                    break;
            }
        }
    }

    QPointer<GrpcClient> client_;
    NetServices services_;
};

}  // namespace net
