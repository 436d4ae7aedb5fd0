/*
 * Filters stage codes and stores the new code and lifecycle before reporting, so both hooks
 * already see the new state.
 */
#include "shared/services/stage_monitor/base_vpn_stage_monitor.h"

#include "kit/log.h"

namespace {
const QString kBaseVpnStageMonitorTag = QStringLiteral("VPNStageMonitor");
}

void BaseVpnStageMonitor::handleStageChanged(const QString& code) {
    if (ignoredStageCodes().contains(code)) return;
    // An ignored code is not stored, so the same code before and after it still counts as a
    // repeat.
    if (code == lastStageCode_) return;
    kit::logInfo(kBaseVpnStageMonitorTag, QStringLiteral("stage changed stage=") + code);
    lastStageCode_ = code;
    currentLifeCycle_ = mapLifeCycleFromStatusCode(code);
    kit::logInfo(kBaseVpnStageMonitorTag, QStringLiteral("lifecycle changed value=") + toText(currentLifeCycle_));
    sendLifeCycle(currentLifeCycle_);
    afterHandlingStageChange();
}
