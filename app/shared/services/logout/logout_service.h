#pragma once

#include "shared/services/logout/logout_types.h"

#include <qcoro/qcorotask.h>

#include <optional>

// The way to leave the signed-in state: one whole logout with a reason and a type, complete when
// that logout has finished. Made once at the composition root and handed to whoever signs out.
class LogoutService {
public:
    virtual ~LogoutService() = default;
    virtual QCoro::Task<> logout(std::optional<LogoutReason> reason = std::nullopt,
                                 LogoutType type = LogoutType::normal) = 0;
};
