// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include "shared/models/control_stream.h"

#include <QString>

#include <optional>

// One configuration waiting in the single slot: its token, the stream generation it arrived in
// and its own copy of the message.
struct WindowsPendingGrpcConfig {
    int token = 0;
    int generation = 0;
    ControlStreamMessage config;
};

// The tunnel service's configuration and debounce bookkeeping. Times come from the kit clock.
class WindowsVpnState {
public:
    static constexpr qint64 kResumeDedupMs = 1'000;
    static constexpr qint64 kDisconnectDedupMs = 5'000;

    int grpcTokenCounter = 0;
    int streamGeneration = 0;
    bool awaitingGrpcConfig = false;
    bool unhealthyReportPending = false;
    std::optional<WindowsPendingGrpcConfig> pendingConfig;
    int preparedToken = 0;
    int preparedGeneration = 0;
    int pendingStartToken = 0;
    bool startInProgress = false;
    qint64 lastResumeAtMs = 0;
    qint64 lastDisconnectAtMs = 0;
    int lastDisconnectCode = -1;

    int nextGrpcToken() { return ++grpcTokenCounter; }
    int queueLatestGrpcConfig(const ControlStreamMessage& message);
    // Puts `pending` back unless a newer one is queued.
    void restorePendingGrpcConfig(WindowsPendingGrpcConfig pending);
    void resetConfigState();
    // True when a prepared start in progress was kept.
    bool beginAwaitingGrpcConfig(bool preservePreparedStart = false);
    bool canUsePreparedConfig(bool hasPreparedConfig, bool isReconnect) const;
    bool completeUnhealthyPortReport();
    bool isDuplicateResume();
    bool isDuplicateDisconnect(int code);
    void resetDisconnectDebounce();
    int queuedToken() const { return pendingConfig ? pendingConfig->token : 0; }
};
