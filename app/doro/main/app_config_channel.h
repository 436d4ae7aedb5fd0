#pragma once

#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace doro {

// Build hooks of other platforms' store builds and tunnel extensions; constants on this one.
struct AppConfigChannel {
    static QCoro::Task<bool> isDmg() { co_return false; }
    static QCoro::Task<std::optional<int>> consumeLastDisconnectMessageCode() { co_return std::nullopt; }
    static QCoro::Task<std::optional<QVariantMap>> getLastTunnelStopReason() { co_return std::nullopt; }
};

}  // namespace doro
