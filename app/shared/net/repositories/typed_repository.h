#pragma once

#include "shared/net/repositories/base_repository.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace net {

// A repository whose methods hand one request message to one stub method.
class TypedRepository : public BaseRepository {
public:
    explicit TypedRepository(GrpcClient* client = nullptr) : BaseRepository(client) {}

protected:
    // One call of `method` with `request`, through the stub's member `stubCall`.
    template <class Resp, class Req>
    QCoro::Task<ApiResult<Resp>> send(const char* method, std::shared_ptr<Req> request,
                                      QCoro::Task<Resp> (DoroClientStub::*stubCall)(Req, CallOptions),
                                      CallChoice choice = {}) {
        AttemptFn<Resp> call = [request, stubCall](DoroClientStub& stub, CallOptions options) {
            return (stub.*stubCall)(*request, std::move(options));
        };
        auto result = co_await apiCall<Resp>(MethodRule::get(method), std::move(call), request, std::move(choice));
        co_return result;
    }
};

}  // namespace net
