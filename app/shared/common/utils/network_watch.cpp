/*
 * Turns raw connectivity reports into a yes/no answer about real links and a settled notice when
 * their set changes. Each monitor event replaces the last report and restarts a one-shot timer;
 * when it fires, the real links are compared with the last settled set and listeners hear of a
 * difference. Asking for the cached answer or adding a listener starts the watch, which also runs
 * one check to fill the cache and the baseline.
 */
#include "shared/common/utils/network_watch.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"

#include <QPointer>
#include <QStringList>

namespace {

const QString kNetworkWatchTag = QStringLiteral("network.status");

bool isReal(LinkType t) { return t == LinkType::wifi || t == LinkType::mobile || t == LinkType::ethernet; }

QString names(const std::optional<LinkSet>& set) {
    if (!set || set->isEmpty()) return QStringLiteral("-");
    static const char* const n[] = {"none", "wifi", "mobile", "ethernet", "vpn", "bluetooth", "other"};
    QStringList out;
    // Indexed by the enum's numeric value, so the order of the table must follow LinkType, and a
    // new enumerator needs an entry here.
    for (LinkType t : *set) out << QLatin1String(n[static_cast<int>(t)]);
    // QSet iterates in no fixed order; sorting gives equal sets the same log text.
    out.sort();
    return out.join(QLatin1Char(','));
}

}  // namespace

bool hasRealNetworkIn(const QList<LinkType>& results) { return std::any_of(results.begin(), results.end(), isReal); }

LinkSet realNetworkTypesIn(const QList<LinkType>& results) {
    LinkSet set;
    for (LinkType t : results)
        if (isReal(t)) set.insert(t);
    return set;
}

bool shouldNotifyRealNetworkChange(const LinkSet& next, const std::optional<LinkSet>& previous) {
    if (next.isEmpty()) return false;
    // Past this line both sets have the same size, so one missing member proves a difference:
    // {wifi} to {ethernet} notifies, {wifi} to {wifi} does not.
    if (!previous || previous->size() != next.size()) return true;
    for (LinkType t : next)
        if (!previous->contains(t)) return true;
    return false;
}

NetworkWatch::NetworkWatch(std::unique_ptr<ConnectivityMonitor> monitor, QObject* parent)
    : QObject(parent), monitor_(std::move(monitor)) {}

NetworkWatch::~NetworkWatch() = default;

NetworkWatch& NetworkWatch::instance() {
    static NetworkWatch* watch = new NetworkWatch(createConnectivityMonitor());
    return *watch;
}

QCoro::Task<bool> NetworkWatch::hasRealNetwork() {
    // The watch may be destroyed while the check is awaited; the guard prevents a store into a
    // dead object, and the answer comes from the local list.
    QPointer<NetworkWatch> self(this);
    try {
        const QList<LinkType> links = co_await monitor_->checkConnectivity();
        if (self) lastResults_ = links;
        co_return hasRealNetworkIn(links);
    } catch (const std::exception& e) {
        kit::logWarning(kNetworkWatchTag, QStringLiteral("Connectivity check failed: ") + e.what());
        co_return true;
    }
}

bool NetworkWatch::hasRealNetworkCached() {
    initNetworkWatch();
    if (!lastResults_) return true;
    return hasRealNetworkIn(*lastResults_);
}

void NetworkWatch::initNetworkWatch() {
    if (watching_) return;
    watching_ = true;
    // Connected before the monitor starts, so a report sent during the start is not lost.
    connect(monitor_.get(), &ConnectivityMonitor::changed, this, &NetworkWatch::onMonitorChanged);
    if (!monitor_->startWatching()) kit::logWarning(kNetworkWatchTag, QStringLiteral("No connectivity change events"));
    kit::spawn(prime(), QStringLiteral("network watch prime"));
}

QCoro::Task<> NetworkWatch::prime() {
    QPointer<NetworkWatch> self(this);
    try {
        const QList<LinkType> links = co_await monitor_->checkConnectivity();
        if (!self) co_return;
        lastResults_ = links;
        // An event may have settled while the check ran; its set then stays the baseline.
        if (!lastRealSet_) lastRealSet_ = realNetworkTypesIn(links);
    } catch (...) {}
}

void NetworkWatch::onMonitorChanged(const QList<LinkType>& links) {
    lastResults_ = links;
    if (!settleTimer_) {
        settleTimer_ = new kit::Timer(this);
        settleTimer_->setSingleShot(true);
        connect(settleTimer_, &kit::Timer::timeout, this, &NetworkWatch::settle);
    }
    settleTimer_->stop();
    // Each event restarts the full wait: events at 0, 100 and 250 ms settle once, at 550 ms.
    settleTimer_->start(kSettleMs);
}

void NetworkWatch::settle() {
    const LinkSet next = realNetworkTypesIn(lastResults_.value_or(QList<LinkType>{}));
    const std::optional<LinkSet> previous = lastRealSet_;
    // Stored even when nothing is announced: losing Wi-Fi records an empty set silently, so its
    // return then differs and is announced.
    lastRealSet_ = next;
    if (!shouldNotifyRealNetworkChange(next, previous)) return;
    kit::logInfo(kNetworkWatchTag,
                 QStringLiteral("Real network changed from=%1 to=%2").arg(names(previous), names(next)));
    changes_.notify(next);
}

kit::Subscription NetworkWatch::onRealNetworkChanged(std::function<void(const LinkSet&)> listener) {
    initNetworkWatch();
    return changes_.listen(std::move(listener));
}

void initNetworkWatch() { NetworkWatch::instance().initNetworkWatch(); }
