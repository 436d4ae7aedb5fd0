#include "shared/net/repositories/config_repository.h"

#include <functional>
#include <memory>

namespace net {

QCoro::Task<ApiResult<pb::GlobalConfig>> ConfigRepository::getGlobalConfiguration(QString os) {
    auto request = std::make_shared<pb::Device::Type>();
    request->set_type(os.toStdString());
    const CallOptions options = timeOuteOptions(std::nullopt, false);
    std::function<QCoro::Task<pb::GlobalConfig>(DoroClientStub&)> call = [request, options](DoroClientStub& stub) {
        return stub.getGlobalConfiguration(*request, options);
    };
    const QString apiName = QStringLiteral("getGlobalConfiguration");
    auto result = co_await apiCall<pb::GlobalConfig>(std::move(call), apiName, request, false, 1);
    co_return result;
}

}  // namespace net
