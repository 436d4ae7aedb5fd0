#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace net {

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

}  // namespace net
