#include "shared/modules/connection/traffic_stats_manager.h"

#include "kit/clock.h"

#include <algorithm>
#include <cmath>

namespace {

struct TrafficUnit {
    const char* name;
    double size;
};

constexpr TrafficUnit kTrafficUnits[] = {
    {"TB", 1099511627776.0}, {"GB", 1073741824.0}, {"MB", 1048576.0}, {"KB", 1024.0}, {"B", 1.0}};

const TrafficUnit& unitOf(double v) {
    for (const TrafficUnit& u : kTrafficUnits)
        if (v >= u.size) return u;
    return kTrafficUnits[4];
}

}  // namespace

TrafficStatsManager& TrafficStatsManager::instance() {
    static TrafficStatsManager manager;
    return manager;
}

QString TrafficStatsManager::speedText(double v) {
    if (!std::isfinite(v) || v < 0) v = 0;
    const TrafficUnit& u = unitOf(v);
    const bool bytes = u.size == 1.0;
    return QString::number(v / u.size, 'f', bytes ? 0 : 1) + QLatin1Char(' ') + QLatin1String(u.name) +
           QStringLiteral("/s");
}

void TrafficStatsManager::applyTotals(double recv, double sent, std::optional<double> recvIncr,
                                      std::optional<double> sentIncr) {
    const qint64 now = kit::Clock::instance().nowMs();
    if (recv < lastRawRecv_) recvBase_ += lastRawRecv_;
    if (sent < lastRawSent_) sentBase_ += lastRawSent_;
    const double elapsed = lastUpdateMs_ >= 1 ? static_cast<double>(now - lastUpdateMs_) / 1000.0 : 0;
    const double totalRecv = recvBase_ + recv;
    const double totalSent = sentBase_ + sent;
    const double inRecv = recvIncr ? *recvIncr : std::max(0.0, recv - lastRawRecv_);
    const double inSent = sentIncr ? *sentIncr : std::max(0.0, sent - lastRawSent_);
    lastRawRecv_ = recv;
    lastRawSent_ = sent;
    lastUpdateMs_ = now;
    if (elapsed > 0) {
        downloadSpeedText.set(speedText(inRecv / elapsed));
        uploadSpeedText.set(speedText(inSent / elapsed));
    }
    if (totalRecv <= 0 && totalSent <= 0) return;
    const TrafficUnit& u = unitOf(std::max(totalRecv, totalSent));
    sentUnitText.set(QLatin1String(u.name));
    recvUnitText.set(QLatin1String(u.name));
    sentTotalText.set(QString::number(totalSent / u.size, 'f', 2));
    recvTotalText.set(QString::number(totalRecv / u.size, 'f', 2));
}

void TrafficStatsManager::resetForNewSession() {
    recvBase_ = sentBase_ = lastRawRecv_ = lastRawSent_ = 0;
    lastUpdateMs_ = 0;
    recvTotalText.set(QStringLiteral("0.0"));
    sentTotalText.set(QStringLiteral("0.0"));
    recvUnitText.set(QStringLiteral("MB"));
    sentUnitText.set(QStringLiteral("MB"));
    downloadSpeedText.set(QStringLiteral("0 B/s"));
    uploadSpeedText.set(QStringLiteral("0 B/s"));
}
