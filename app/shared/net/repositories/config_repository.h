#pragma once

#include "shared/net/api_result.h"
#include "shared/net/repositories/base_repository.h"

#include "shared/models/global_config.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace net {

// The manager's global configuration. Not registered: the manager configuration keeps its own.
class ConfigRepository : public BaseRepository {
public:
    explicit ConfigRepository(GrpcClient* client = nullptr) : BaseRepository(client) {}

    // GetGlobalConfiguration with Device.Type {type = os}, without authorization, under
    // "getGlobalConfiguration". Never throws.
    QCoro::Task<ApiResult<GlobalConfig>> getGlobalConfiguration(QString os);
};

}  // namespace net
