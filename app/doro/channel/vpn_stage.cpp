/*
 * Translates tunnel stages to wire codes and text names, and codes back to stages, through one
 * table. Writing indexes the table by enum value; reading searches it by code.
 */
#include "doro/channel/vpn_stage.h"

#include <array>
#include <utility>

namespace {

struct StageRow {
    VpnStage stage;
    const char* code;
    const char* name;
};

// Row order must match the enum, since rowOf() indexes with the enum value: noConnection is 8 and
// so takes the ninth row. A new stage needs a row at the same position.
constexpr std::array<StageRow, 13> kStages{{
    {VpnStage::connected, "connected", "connected"},
    {VpnStage::connecting, "connecting", "connecting"},
    {VpnStage::reasserting, "reasserting", "reasserting"},
    {VpnStage::disconnecting, "disconnecting", "disconnecting"},
    {VpnStage::disconnected, "disconnected", "disconnected"},
    {VpnStage::waitingConnection, "wait_connection", "waitingConnection"},
    {VpnStage::authenticating, "authenticating", "authenticating"},
    {VpnStage::reconnect, "reconnect", "reconnect"},
    {VpnStage::noConnection, "no_connection", "noConnection"},
    {VpnStage::preparing, "prepare", "preparing"},
    {VpnStage::denied, "denied", "denied"},
    {VpnStage::invalid, "invalid", "invalid"},
    {VpnStage::exiting, "exiting", "exiting"},
}};

const StageRow& rowOf(VpnStage stage) { return kStages[static_cast<std::size_t>(stage)]; }

}  // namespace

QString vpnStageCode(VpnStage stage) { return QString::fromLatin1(rowOf(stage).code); }

QString vpnStageText(VpnStage stage) { return QStringLiteral("VpnStage.") + QString::fromLatin1(rowOf(stage).name); }

VpnStage vpnStageFromValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return VpnStage::disconnected;
    const QString code = value.toString();
    // "denied" has a row of its own, so without this check the search below would return
    // VpnStage::denied.
    if (code.isEmpty() || code == QLatin1String("denied")) return VpnStage::disconnected;
    for (const StageRow& row : kStages)
        if (code == QLatin1String(row.code)) return row.stage;
    return VpnStage::disconnected;
}
