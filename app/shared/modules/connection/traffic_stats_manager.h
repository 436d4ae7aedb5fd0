#pragma once

#include "kit/reactive.h"

#include <QString>

#include <optional>

// Session totals and speeds from the tunnel's cumulative byte counters, across restarts of the
// native counters. One instance for the process.
class TrafficStatsManager {
public:
    static TrafficStatsManager& instance();

    kit::Rx<QString> recvTotalText{QStringLiteral("0.0")};
    kit::Rx<QString> sentTotalText{QStringLiteral("0.0")};
    kit::Rx<QString> recvUnitText{QStringLiteral("MB")};
    kit::Rx<QString> sentUnitText{QStringLiteral("MB")};
    kit::Rx<QString> downloadSpeedText{QStringLiteral("0 B/s")};
    kit::Rx<QString> uploadSpeedText{QStringLiteral("0 B/s")};

    void applyTotals(double recv, double sent, std::optional<double> recvIncr = std::nullopt,
                     std::optional<double> sentIncr = std::nullopt);
    void resetForNewSession();
    // Bytes received this session, counted on across restarts of the native counters.
    qint64 sessionReceivedBytes() const { return static_cast<qint64>(recvBase_ + lastRawRecv_); }

    // "<n> <unit>/s": no decimals for bytes, one otherwise; bad or negative values count as 0.
    static QString speedText(double bytesPerSecond);

private:
    double recvBase_ = 0;
    double sentBase_ = 0;
    double lastRawRecv_ = 0;
    double lastRawSent_ = 0;
    qint64 lastUpdateMs_ = 0;
};
