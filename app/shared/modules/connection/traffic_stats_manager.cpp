/*
 * Turns cumulative byte counters into the session's totals and speeds as display text. applyTotals
 * takes each reading, compares it with the one before, and adds a base that holds what earlier
 * runs of the counters had reached. Speeds come from the bytes and the clock time between two
 * readings, so they need a second reading after a reset. resetForNewSession clears bases, last
 * readings and time together; the next reading then counts in full toward the new session.
 */
#include "shared/modules/connection/traffic_stats_manager.h"

#include "shared/common/utils/data_size.h"

#include "kit/clock.h"

#include <algorithm>
#include <cmath>

TrafficStatsManager& TrafficStatsManager::instance() {
    static TrafficStatsManager manager;
    return manager;
}

QString TrafficStatsManager::speedText(double v) {
    if (!std::isfinite(v) || v < 0) v = 0;
    const DataUnit& u = dataUnitOf(v);
    const auto size = static_cast<double>(u.bytes);
    // Whole bytes have no fraction to show, so the decimal is dropped only for the unit of size 1.
    return QString::number(v / size, 'f', u.bytes == 1 ? 0 : 1) + QLatin1Char(' ') + u.symbol + QStringLiteral("/s");
}

void TrafficStatsManager::applyTotals(double recv, double sent, std::optional<double> recvIncr,
                                      std::optional<double> sentIncr) {
    const qint64 now = kit::Clock::instance().nowMs();
    // A reading below the last one means the counter restarted, so the old reading moves into the
    // base. After 500 and then 40, the base is 500 and the total 540.
    if (recv < lastRawRecv_) recvBase_ += lastRawRecv_;
    if (sent < lastRawSent_) sentBase_ += lastRawSent_;
    // Stays 0 until an earlier reading has set the time; the speed texts are then left alone,
    // which also avoids a division by zero.
    const double elapsed = lastUpdateMs_ >= 1 ? static_cast<double>(now - lastUpdateMs_) / 1000.0 : 0;
    const double totalRecv = recvBase_ + recv;
    const double totalSent = sentBase_ + sent;
    // Without a given increment the difference between readings is used. It is held at 0 across a
    // restart: 500 then 40 gives 0, not -460. This must run before the last readings are
    // overwritten below.
    const double inRecv = recvIncr ? *recvIncr : std::max(0.0, recv - lastRawRecv_);
    const double inSent = sentIncr ? *sentIncr : std::max(0.0, sent - lastRawSent_);
    lastRawRecv_ = recv;
    lastRawSent_ = sent;
    lastUpdateMs_ = now;
    if (elapsed > 0) {
        downloadSpeedText.set(speedText(inRecv / elapsed));
        uploadSpeedText.set(speedText(inSent / elapsed));
    }
    // While nothing has been counted, the total and unit texts keep the values they had.
    if (totalRecv <= 0 && totalSent <= 0) return;
    // The larger total picks one unit for both directions, so the two numbers can be compared
    // directly.
    const DataUnit& u = dataUnitOf(std::max(totalRecv, totalSent));
    const auto size = static_cast<double>(u.bytes);
    sentUnitText.set(u.symbol);
    recvUnitText.set(u.symbol);
    sentTotalText.set(QString::number(totalSent / size, 'f', 2));
    recvTotalText.set(QString::number(totalRecv / size, 'f', 2));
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
