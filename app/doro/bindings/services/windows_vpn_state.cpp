// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_vpn_state.h"

#include "kit/clock.h"

// Overwrites whatever was waiting, so only the newest message survives. With the counter at 4 the
// message gets token 5 and the current stream generation, and the wait for a configuration ends.
int WindowsVpnState::queueLatestGrpcConfig(const ControlStreamMessage& message) {
    const int token = nextGrpcToken();
    WindowsPendingGrpcConfig pending;
    pending.token = token;
    pending.generation = streamGeneration;
    pending.config = message;
    pendingConfig = std::move(pending);
    awaitingGrpcConfig = false;
    return token;
}

void WindowsVpnState::restorePendingGrpcConfig(WindowsPendingGrpcConfig pending) {
    // A higher token means a newer message: with 7 queued, putting back 5 is dropped.
    if (pendingConfig && pendingConfig->token > pending.token) return;
    pendingConfig = std::move(pending);
}

void WindowsVpnState::resetConfigState() {
    // The new generation makes earlier prepared work stale. The token counter is not reset, so
    // tokens keep rising across resets.
    ++streamGeneration;
    preparedToken = 0;
    preparedGeneration = streamGeneration;
    pendingStartToken = 0;
    awaitingGrpcConfig = false;
    unhealthyReportPending = false;
    pendingConfig.reset();
}

bool WindowsVpnState::beginAwaitingGrpcConfig(bool preservePreparedStart) {
    unhealthyReportPending = false;
    pendingConfig.reset();
    // Keeping a prepared start leaves generation and tokens alone, so canUsePreparedConfig can
    // still accept it.
    if (preservePreparedStart && startInProgress && pendingStartToken != 0) {
        awaitingGrpcConfig = false;
        return true;
    }
    ++streamGeneration;
    awaitingGrpcConfig = true;
    preparedToken = 0;
    preparedGeneration = streamGeneration;
    pendingStartToken = 0;
    return false;
}

bool WindowsVpnState::canUsePreparedConfig(bool hasPreparedConfig, bool isReconnect) const {
    return isReconnect && !awaitingGrpcConfig && pendingStartToken != 0 && pendingStartToken == preparedToken &&
           preparedGeneration == streamGeneration && hasPreparedConfig;
}

bool WindowsVpnState::completeUnhealthyPortReport() { return std::exchange(unhealthyReportPending, false); }

bool WindowsVpnState::isDuplicateResume() {
    const qint64 now = kit::Clock::instance().nowMs();
    // A duplicate does not move the window: after a resume at 10000, one at 10600 is dropped and
    // one at 11100 counts.
    if (lastResumeAtMs > 0 && now - lastResumeAtMs < kResumeDedupMs) return true;
    lastResumeAtMs = now;
    return false;
}

bool WindowsVpnState::isDuplicateDisconnect(int code) {
    const qint64 now = kit::Clock::instance().nowMs();
    const bool duplicate = code == lastDisconnectCode && now - lastDisconnectAtMs < kDisconnectDedupMs;
    // Duplicates do move this window: the same code at 10000, 14000 and 18000 gives two
    // duplicates, as each gap is 4000.
    lastDisconnectCode = code;
    lastDisconnectAtMs = now;
    return duplicate;
}

void WindowsVpnState::resetDisconnectDebounce() {
    lastDisconnectAtMs = 0;
    lastDisconnectCode = -1;
}
