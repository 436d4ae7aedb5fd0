#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace net {

// The data of a call that answers nothing but success.
struct Done {
    bool operator==(const Done&) const = default;
};

// The result of every manager call: the response on success, a text ready to show on failure.
template <class T>
struct ApiResult {
    std::optional<T> data;
    std::optional<QString> message;
    std::optional<QString> reason;
    std::optional<QString> errorCode;
    bool isSuccess = false;

    static ApiResult success(T value) {
        ApiResult r;
        r.data = std::move(value);
        r.isSuccess = true;
        return r;
    }
    static ApiResult failure(QString message, std::optional<QString> reason = std::nullopt,
                             std::optional<QString> errorCode = std::nullopt) {
        ApiResult r;
        r.message = std::move(message);
        r.reason = std::move(reason);
        r.errorCode = std::move(errorCode);
        return r;
    }

    // failure(message, errorCode) or success(data).
    template <class Failure, class Success>
    auto when(Failure&& onFailure, Success&& onSuccess) const {
        if (isSuccess) return onSuccess(*data);
        return onFailure(message.value_or(QString()), errorCode);
    }
    // failure(message, reason, errorCode) or success(data).
    template <class Failure, class Success>
    auto whenWithReason(Failure&& onFailure, Success&& onSuccess) const {
        if (isSuccess) return onSuccess(*data);
        return onFailure(message.value_or(QString()), reason, errorCode);
    }
};

// `result` with its data passed through `map`; a failure keeps its message, reason and code.
template <class To, class From, class Map>
ApiResult<To> mapApiResult(const ApiResult<From>& result, Map&& map) {
    ApiResult<To> out;
    if (result.data) out.data = map(*result.data);
    out.message = result.message;
    out.reason = result.reason;
    out.errorCode = result.errorCode;
    out.isSuccess = result.isSuccess;
    return out;
}

// `result` as a Done, for a call whose answer carries nothing the app reads.
template <class From>
ApiResult<Done> doneOf(const ApiResult<From>& result) {
    return mapApiResult<Done>(result, [](const From&) { return Done{}; });
}

}  // namespace net
