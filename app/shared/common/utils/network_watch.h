#pragma once

#include "shared/common/utils/connectivity_monitor.h"

#include "kit/subscription.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kit {
class Timer;
}

using LinkSet = QSet<LinkType>;

bool hasRealNetworkIn(const QList<LinkType>& results);
LinkSet realNetworkTypesIn(const QList<LinkType>& results);
// Never for an empty set; always without a previous set or with another size; with the same size
// when `previous` lacks a member of `next`.
bool shouldNotifyRealNetworkChange(const LinkSet& next, const std::optional<LinkSet>& previous);

// Whether the machine has a real link (Wi-Fi, mobile, Ethernet) and a notice when the set of
// real links changes, settled 300 ms after the last change event.
class NetworkWatch : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSettleMs = 300;

    explicit NetworkWatch(std::unique_ptr<ConnectivityMonitor> monitor, QObject* parent = nullptr);
    ~NetworkWatch() override;

    // The process-wide watch on the platform's monitor.
    static NetworkWatch& instance();

    // Any monitor error answers true: a failing monitor never blocks a connect.
    QCoro::Task<bool> hasRealNetwork();
    // True before the monitor ever answered.
    bool hasRealNetworkCached();
    // Idempotent.
    void initNetworkWatch();
    // The platform monitor the watch reads; its raw reports reach whoever listens to it.
    ConnectivityMonitor* monitor() const { return monitor_.get(); }
    // Listeners get the new set of real links at each announced change.
    [[nodiscard]] kit::Subscription onRealNetworkChanged(std::function<void(const LinkSet&)> listener);

private:
    void onMonitorChanged(const QList<LinkType>& links);
    void settle();
    QCoro::Task<> prime();

    std::unique_ptr<ConnectivityMonitor> monitor_;
    std::optional<QList<LinkType>> lastResults_;
    std::optional<LinkSet> lastRealSet_;
    bool watching_ = false;
    kit::Timer* settleTimer_ = nullptr;
    kit::Listeners<LinkSet> changes_;
};

// The start-up step: starts the process-wide watch.
void initNetworkWatch();
