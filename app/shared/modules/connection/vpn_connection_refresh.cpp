/*
 * Restores the saved network and node, then keeps both lists fresh without overriding a choice
 * made meanwhile. The poll, the connectivity retries and the availability re-check go through the
 * silent refresh, which logs errors and joins the single running refresh; the user data refresh
 * joins it too. Staleness is judged by the timestamps of the network service, and retry loops stop
 * once their generation is no longer current. Because the controller can be destroyed during a
 * wait, coroutines keep a QPointer to it and test that before touching members again.
 */
#include "shared/modules/connection/vpn_connection_controller.h"

#include "shared/modules/connection/vpn_connection_controller_support.h"

#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/network_watch.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/virtual_network_sorter.h"
#include "shared/modules/connection/vpn_service.h"
#include "shared/net/grpc_client.h"
#include "shared/net/grpc_error_message.h"
#include "shared/net/net_services.h"
#include "shared/net/services/user_service.h"
#include "shared/net/services/virtual_network_service.h"

#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QPointer>

#include <chrono>
#include <memory>
#include <stdexcept>

using doro::UserLoginStorage;
using net::GrpcErrorMessage;
using namespace vpnctl;

// The selection restored at start, the network and node lists kept fresh, and the user data.

QCoro::Task<> VpnConnectionController::startInitialRestore() {
    // The restore runs once per controller; later calls only wait for its result.
    if (!restoreStarted_) {
        restoreStarted_ = true;
        // The lambda captures nothing and takes parameters instead: parameters are copied into the
        // coroutine frame, while captures would die with the temporary lambda at the end of this
        // statement.
        kit::spawn(
            [](QPointer<VpnConnectionController> self, kit::Completer<> task,
               kit::Completer<> completer) -> QCoro::Task<> {
                std::exception_ptr failure;
                try {
                    co_await self->restoreNetNodeSelected();
                } catch (...) {
                    failure = std::current_exception();
                }
                // Completed on success and failure alike, so those who wait on it are released in
                // either case. The error itself goes only to `task`.
                completer.complete();
                if (failure) task.completeError(failure);
                else task.complete();
            }(QPointer<VpnConnectionController>(this), restoreTask_, restoreCompleter_),
            QStringLiteral("initialRestore"));
    }
    co_await restoreTask_;
}

// Waits without starting the restore. Called before the start, it ends when the restore ends and
// does not report its failure; called after, it shares the result of startInitialRestore, error
// included.
QCoro::Task<> VpnConnectionController::waitForInitialRestore() {
    if (!restoreStarted_) co_await restoreCompleter_;
    else co_await startInitialRestore();
}

QCoro::Task<> VpnConnectionController::restoreNetNodeSelected() {
    QPointer<VpnConnectionController> self(this);
    const NetworkListLoadResult result = co_await ports_.networks->getNetworkList();
    if (!self) co_return;
    // A failed load leaves the current selection untouched, whereas a loaded list without a
    // candidate clears it.
    if (result != NetworkListLoadResult::success) {
        kit::logWarning(kRestoreTag, QStringLiteral("The network list did not load; nothing restored"));
        co_return;
    }
    co_await restoreNetNodeSelectedFromCurrentList();
}

// Works on the networks already in the model. A saved network is taken even with no available
// nodes, but if it is no longer listed nothing replaces it. Without a saved id, the first network
// in sorted order that has an available node is chosen.
QCoro::Task<> VpnConnectionController::restoreNetNodeSelectedFromCurrentList() {
    const QString saved = UserLoginStorage::getNetworkID().trimmed();
    std::optional<Network> candidate;
    if (!saved.isEmpty()) {
        candidate = listedNetwork(saved);
    } else {
        for (const Network& n : VirtualNetworkSorter::sortNetworks(ports_.model->networks()))
            if (n.availableNodeCount > 0) {
                candidate = n;
                break;
            }
    }
    if (!candidate) {
        kit::logInfo(kRestoreTag, QStringLiteral("No network to restore"));
        clearSelection();
        co_return;
    }
    selectedNetwork.set(candidate);
    // Both stored values are read before the reset below, which is asked to persist the automatic
    // node when no network was saved.
    const QString storedNode = UserLoginStorage::getServerID();
    const bool storedAuto = UserLoginStorage::getServerAutoSelect();
    resetSelectedNodeToAuto(saved.isEmpty());
    const bool realNode = !storedNode.isEmpty() && storedNode != QLatin1String(kAutoId);
    kit::logInfo(kRestoreTag, QStringLiteral("Restored network ") + candidate->id);
    // Named arguments: GCC 12 releases a class-type temporary passed to a coroutine inside
    // co_await twice.
    const QString candidateId = candidate->id;
    const std::optional<QString> preferred = storedAuto ? std::nullopt : std::optional<QString>(storedNode);
    // Falling back to automatic for a missing node is requested only if a real node was stored and
    // automatic was off. With node "n7" and automatic off, the call gets "n7" and true; with
    // automatic on, it gets no preference and false.
    co_await getServiceNodeList(candidateId, preferred, !storedAuto && realNode);
}

// A timestamp of zero or less means never refreshed and is stale. The limit is inclusive: a list
// from 5000 is stale at 15000, but not yet at 14999.
bool VpnConnectionController::isNetworkListStale(qint64 nowMs, qint64 refreshedAtMs) {
    return refreshedAtMs <= 0 || nowMs - refreshedAtMs >= kStaleAfterMs;
}

// Lets one refresh run at a time. A caller that arrives during a run waits for that run and shares
// its outcome, so its own `showReselectToast` has no effect.
QCoro::Task<> VpnConnectionController::refreshNetworkAndNode(bool showReselectToast) {
    if (refreshRunning_) {
        // A copy, because the member is reset while this caller is still waiting.
        const kit::Completer<> running = *refreshRunning_;
        co_await running;
        co_return;
    }
    const kit::Completer<> mine;
    refreshRunning_ = mine;
    QPointer<VpnConnectionController> self(this);
    std::exception_ptr failure;
    try {
        co_await doRefreshNetworkAndNode(showReselectToast);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset before the completion, so that a waiter resumed by it finds no running refresh and can
    // start a new one.
    if (self) refreshRunning_.reset();
    // `mine` is const; the copy refers to the same completion that the waiters hold.
    kit::Completer<> done = mine;
    if (failure) {
        done.completeError(failure);
        std::rethrow_exception(failure);
    }
    done.complete();
}

QCoro::Task<> VpnConnectionController::doRefreshNetworkAndNode(bool showReselectToast) {
    QPointer<VpnConnectionController> self(this);
    // State and selection are taken before the request, to tell afterwards whether the user chose
    // another network while it ran.
    const bool idle = !isBusyDisplayState(display_.vpnDisplayState());
    const std::optional<Network> before = selectedNetwork();
    const NetworkListLoadResult result = co_await ports_.networks->getNetworkList();
    if (!self) co_return;
    if (result != NetworkListLoadResult::success) {
        kit::logInfo(kRefreshTag, QStringLiteral("Network list not refreshed (result %1)").arg(int(result)));
        co_return;
    }
    // Compares ids only, so a newer entry for the same network does not count as a change. No
    // selection before and after also counts as unchanged.
    if (idOf(selectedNetwork()) != idOf(before)) {
        kit::logInfo(kRefreshTag, QStringLiteral("The selection changed during the refresh; left as it is"));
        co_return;
    }
    const std::optional<Network> fresh = before ? listedNetwork(before->id) : std::nullopt;
    // During a connection change only the network's data is renewed. The selection is not cleared,
    // even if the network has vanished from the list or has no nodes.
    if (!idle) {
        if (fresh) selectedNetwork.set(fresh);
        kit::logInfo(kRefreshTag, QStringLiteral("Refreshed while busy; the selection is kept"));
        co_return;
    }
    // With nothing selected there is nothing to keep, so the saved or first available network is
    // restored, provided the list has entries.
    if (!before) {
        if (!ports_.model->networks.isEmpty()) co_await restoreNetNodeSelectedFromCurrentList();
        co_return;
    }
    bool lost = false;
    // The network must still be listed and have at least one available node; otherwise the
    // selection is dropped.
    if (fresh && fresh->availableNodeCount > 0) {
        selectedNetwork.set(fresh);
    } else {
        clearSelection();
        lost = true;
    }
    if (selectedNetwork()) {
        const QString id = selectedNetwork()->id;
        // Automatic selection passes no preferred node, so a fixed id is not imposed on the new
        // list.
        const std::optional<QString> preferred =
            isAutoSelect() ? std::nullopt : std::optional<QString>(selectedServer().id);
        const QList<Node> nodes = co_await ports_.networks->getServiceNodeList(id);
        if (!self) co_return;
        applySelectedNetworkNodeSnapshot(nodes, preferred);
        // A fixed node must appear in the updated list. If it does, the selection takes the new
        // entry with its current data; if not, network and node are both cleared.
        if (!isAutoSelect()) {
            std::optional<Node> found;
            for (const Node& n : serviceNodes())
                if (n.id == selectedServer().id) found = n;
            if (found) {
                selectedServer.set(*found);
            } else {
                clearSelection();
                lost = true;
            }
        }
    }
    if (lost) {
        kit::logInfo(kRefreshTag, QStringLiteral("The selected network is no longer usable"));
        if (showReselectToast) showToast(kit::tr(QStringLiteral("reselectNetwork")));
    }
}

// Background callers get no exception from a failed refresh. To learn whether the list was really
// renewed, they must compare its refresh timestamp before and after.
QCoro::Task<> VpnConnectionController::refreshNetworkAndNodeSilently(QString reason) {
    try {
        co_await GrpcErrorMessage::runWithCheckNetworkToastSuppressed([this] { return refreshNetworkAndNode(false); });
    } catch (const std::exception& e) {
        kit::logWarning(kRefreshTag,
                        QStringLiteral("Silent refresh (%1) failed: %2").arg(reason, QString::fromUtf8(e.what())));
    } catch (...) {
        kit::logWarning(kRefreshTag, QStringLiteral("Silent refresh (%1) failed").arg(reason));
    }
}

QCoro::Task<> VpnConnectionController::refreshNetworkAndNodeIfStale(QString reason) {
    if (!hasAccessToken()) co_return;
    const qint64 refreshedAt = ports_.networks->networkListRefreshedAtMs();
    const qint64 now = ports_.clock->nowMs();
    if (!isNetworkListStale(now, refreshedAt)) co_return;
    // An age of -1 in the log means the list was never refreshed.
    kit::logInfo(
        kRefreshTag,
        QStringLiteral("Network list stale (%1), age %2 ms").arg(reason).arg(refreshedAt > 0 ? now - refreshedAt : -1));
    co_await refreshNetworkAndNodeSilently(reason);
}

// A second call keeps the running timer and its phase. A poll comes every 30 s and lists go stale
// after 10 s, so a tick usually refreshes unless something else did so shortly before.
void VpnConnectionController::startForegroundAvailabilityPolling() {
    if (foregroundPoll_) return;
    foregroundPoll_ = new kit::Timer(this);
    connect(foregroundPoll_, &kit::Timer::timeout, this, [this] {
        // Skips just this tick; the timer keeps running and checks again at the next one.
        if (!hasAccessToken() || isBusyDisplayState(display_.vpnDisplayState())) return;
        kit::spawn(refreshNetworkAndNodeIfStale(QStringLiteral("foreground_poll")), QStringLiteral("foregroundPoll"));
    });
    foregroundPoll_->start(kForegroundPollMs);
}

void VpnConnectionController::stopForegroundAvailabilityPolling() {
    if (!foregroundPoll_) return;
    foregroundPoll_->stop();
    // Deferred deletion stays valid even if the stop is called from within the timer's own
    // timeout. Clearing the pointer then allows a new start.
    foregroundPoll_->deleteLater();
    foregroundPoll_ = nullptr;
}

bool VpnConnectionController::isForegroundPollActive() const { return foregroundPoll_ != nullptr; }

// Renews only the selected network's nodes, judged by that network's own timestamp and not by the
// one of the network list.
QCoro::Task<> VpnConnectionController::refreshSelectedNetworkNodesIfStale() {
    if (!hasAccessToken() || !selectedNetwork()) co_return;
    const QString id = selectedNetwork()->id;
    const qint64 now = ports_.clock->nowMs();
    if (!isNetworkListStale(now, ports_.networks->serviceNodeListRefreshedAtMs(id))) co_return;
    kit::logInfo(kRefreshTag, QStringLiteral("Node list of %1 stale (node_menu_opened)").arg(id));
    const std::optional<QString> preferred =
        isAutoSelect() ? std::nullopt : std::optional<QString>(selectedServer().id);
    try {
        // The lambda holds pointers to locals of this coroutine's frame, which live until the
        // awaited call has ended.
        const QString* networkId = &id;
        const std::optional<QString>* preferredId = &preferred;
        co_await GrpcErrorMessage::runWithCheckNetworkToastSuppressed(
            [this, networkId, preferredId] { return getServiceNodeList(*networkId, *preferredId); });
    } catch (const std::exception& e) {
        kit::logWarning(kRefreshTag, QStringLiteral("Node refresh failed: ") + QString::fromUtf8(e.what()));
    }
}

// Up to five attempts with waits of 1, 3, 6 and 10 s between them, 20 s of waiting in total.
// Token, connection state and generation are checked anew before each attempt.
QCoro::Task<> VpnConnectionController::runConnectivityRefresh(quint64 generation) {
    static constexpr qint64 kWaitsMs[] = {1000, 3000, 6000, 10000};
    QPointer<VpnConnectionController> self(this);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (!connectivityRefreshGeneration_.isCurrent(generation) || !hasAccessToken() ||
            isBusyDisplayState(display_.vpnDisplayState()))
            co_return;
        const qint64 refreshedAt = ports_.networks->networkListRefreshedAtMs();
        // Another refresh may have renewed the list during the wait, and then no further attempt
        // is needed.
        if (!isNetworkListStale(ports_.clock->nowMs(), refreshedAt)) co_return;
        const QString reason = QStringLiteral("connectivity_changed#%1").arg(attempt);
        co_await refreshNetworkAndNodeSilently(reason);
        if (!self || !connectivityRefreshGeneration_.isCurrent(generation)) co_return;
        // The silent refresh hides failures, so a changed timestamp is the sign of success.
        if (ports_.networks->networkListRefreshedAtMs() != refreshedAt) {
            kit::logInfo(
                kRefreshTag,
                QStringLiteral("Network list refreshed after a connectivity change (attempt %1)").arg(attempt));
            co_return;
        }
        // Leaves before the wait: there are only four waits, and index 4 would be out of range.
        if (attempt == 5) break;
        co_await kit::sleepFor(kWaitsMs[attempt - 1]);
        if (!self) co_return;
    }
    kit::logWarning(kRefreshTag, QStringLiteral("Refresh attempts after a connectivity change are exhausted"));
}

// Waits 3, 6 and 10 s, each before its attempt, so the first refresh comes no sooner than 3 s
// after the call. Taking a new generation makes an earlier re-check end at its next check.
QCoro::Task<> VpnConnectionController::scheduleNetworkAvailabilityRecheck(QString reason) {
    static constexpr qint64 kWaitsMs[] = {3000, 6000, 10000};
    const quint64 generation = availabilityRecheckGeneration_.next();
    QPointer<VpnConnectionController> self(this);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        co_await kit::sleepFor(kWaitsMs[attempt - 1]);
        if (!self) co_return;
        if (!availabilityRecheckGeneration_.isCurrent(generation)) {
            kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1 superseded").arg(reason));
            co_return;
        }
        if (!hasAccessToken()) co_return;
        // Nodes may have returned through another refresh during the wait, which makes a request
        // unnecessary.
        if (hasAvailableNetworkNode()) {
            kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1: a network has nodes").arg(reason));
            co_return;
        }
        if (isBusyDisplayState(display_.vpnDisplayState())) {
            kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1 stopped while ").arg(reason) +
                                          toText(display_.vpnDisplayState()));
            co_return;
        }
        kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1 attempt %2").arg(reason).arg(attempt));
        const QString attemptReason = QStringLiteral("%1#%2").arg(reason).arg(attempt);
        co_await refreshNetworkAndNodeSilently(attemptReason);
        if (!self || !availabilityRecheckGeneration_.isCurrent(generation)) co_return;
        if (hasAvailableNetworkNode()) {
            kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1: nodes are back").arg(reason));
            co_return;
        }
    }
    kit::logWarning(kRefreshTag, QStringLiteral("Availability re-check %1: still no network with nodes").arg(reason));
}

// Does not interrupt a wait or request in progress; the loop notices the change when it resumes
// and returns.
void VpnConnectionController::cancelNetworkAvailabilityRecheck() { availabilityRecheckGeneration_.invalidate(); }

// Refreshes the networks first and the user second. A call during a running one returns at once,
// without a toast.
QCoro::Task<> VpnConnectionController::refreshNetUserData(bool showToast) {
    if (!hasAccessToken() || isRefreshingUserData()) co_return;
    isRefreshingUserData.set(true);
    QPointer<VpnConnectionController> self(this);
    std::optional<bool> outcome;
    try {
        net::UserService* users = userService();
        const QPointer<VpnConnectionController>* guard = &self;
        outcome = co_await GrpcErrorMessage::runWithCheckNetworkToastSuppressed(
            [this, guard, users, showToast]() -> QCoro::Task<bool> {
                co_await refreshNetworkAndNode(showToast);
                // Without a user service the outcome is false even if the networks were refreshed.
                // Otherwise the result of getUserInfo decides, unless an exception makes it false.
                if (!*guard || !users) co_return false;
                const net::UserInfoOptions defaults;
                co_return co_await users->getUserInfo(defaults);
            });
    } catch (const std::exception& e) {
        kit::logWarning(kRefreshTag,
                        QStringLiteral("Refresh of networks and user failed: ") + QString::fromUtf8(e.what()));
        outcome = false;
    } catch (...) {
        outcome = false;
    }
    if (!self) co_return;
    // Reached after success and after either catch, so a failure cannot leave the flag set and
    // block later refreshes.
    isRefreshingUserData.set(false);
    if (!showToast || !ports_.toasts) co_return;
    // Read after the waits, so the toast's margin fits the state shown now. Connected,
    // reconnecting and unhealthy lift it by 160; other states use the default.
    const VpnDisplayState shown = display_.vpnDisplayState();
    const bool lifted = shown == VpnDisplayState::connected || shown == VpnDisplayState::reconnecting ||
                        shown == VpnDisplayState::unhealthy;
    const std::optional<double> margin = lifted ? std::optional<double>(kConnectedToastMargin) : std::nullopt;
    if (*outcome) ports_.toasts->showNormal(kit::tr(QStringLiteral("refreshSuccess")), margin);
    else ports_.toasts->showError(kit::tr(QStringLiteral("refreshFailed")), margin);
}

// --- connected display ---
