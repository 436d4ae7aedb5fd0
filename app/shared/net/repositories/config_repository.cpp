/*
 * Fetches the global configuration through apiCall, which handles retries and logging, and
 * converts the answer only on success.
 */
#include "shared/net/repositories/config_repository.h"

#include "shared/net/repositories/config_mapping.h"

#include <memory>

namespace net {

QCoro::Task<ApiResult<GlobalConfig>> ConfigRepository::getGlobalConfiguration(QString os) {
    auto request = std::make_shared<pb::Device::Type>();
    request->set_type(os.toStdString());
    // Captures the shared pointer by value, so the same request stays alive for repeated attempts
    // and for the log.
    AttemptFn<pb::GlobalConfig> call = [request](DoroClientStub& stub, CallOptions options) {
        return stub.getGlobalConfiguration(*request, std::move(options));
    };
    auto result =
        co_await apiCall<pb::GlobalConfig>(MethodRule::get("GetGlobalConfiguration"), std::move(call), request);
    if (!result.isSuccess)
        co_return ApiResult<GlobalConfig>::failure(result.message.value_or(QString()), result.reason, result.errorCode);
    co_return ApiResult<GlobalConfig>::success(toGlobalConfig(*result.data));
}

}  // namespace net
