/*
 * Applies the connection panel's rules before handing work to the VPN controller. init() starts
 * page preparation and availability polling without making one wait for the other. Taps and
 * choices are checked against a running connection transaction, then forwarded or dropped. Opening
 * a menu records its state and requests a refresh of stale data, while closing it only records the
 * state.
 */
#include "shared/modules/connection/common_connection_controller.h"

#include "shared/models/virtual_network.h"
#include "shared/modules/connection/vpn_connection_controller.h"

#include "kit/async.h"
#include "kit/log.h"

#include <QPointer>

#include <exception>

namespace {

const QString kActionTag = QStringLiteral("vpn.action");

// Rethrows to recover the message, so the pointer must not be null; the caller tests it first.
QString describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

CommonConnectionController::CommonConnectionController(VpnConnectionController& vpn, VirtualNetwork& model,
                                                       CommonConnectionConfig config)
    : vpn_(vpn), model_(model), config_(config) {}

void CommonConnectionController::init() {
    kit::spawn(prepareConnectionPageData(), QStringLiteral("CommonConnection.prepare"));
    vpn_.startForegroundAvailabilityPolling();
}

QCoro::Task<> CommonConnectionController::prepareConnectionPageData() {
    // This controller may be destroyed during a wait, so later steps use the local references and
    // reach members only through the guarded pointer. The VPN controller and the model must
    // outlive the task.
    QPointer<CommonConnectionController> self(this);
    VpnConnectionController& vpn = vpn_;
    VirtualNetwork& model = model_;
    std::exception_ptr failure;
    try {
        co_await vpn.waitForInitialRestore();
        if (!vpn.selectedNetwork().has_value() && !model.networks.isEmpty()) {
            co_await vpn.restoreNetNodeSelectedFromCurrentList();
        } else if (model.networks.isEmpty()) {
            // An empty list has to be fetched before a selection can be restored; both conditions
            // are tested again because the refresh may have changed them.
            co_await vpn.refreshNetUserData(false);
            if (!vpn.selectedNetwork().has_value() && !model.networks.isEmpty())
                co_await vpn.restoreNetNodeSelectedFromCurrentList();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) kit::logWarning(kActionTag, QStringLiteral("Connection page init failed: ") + describe(failure));
    if (self) self->prepared_ = true;
}

QCoro::Task<bool> CommonConnectionController::onVpnButtonTap() {
    VpnConnectionController& vpn = vpn_;
    if (vpn.isConnectionTransactionInProgress()) {
        kit::logInfo(kActionTag, QStringLiteral("VPN button tap ignored, connection transaction active"));
        co_return false;
    }
    const VpnDisplayState state = vpn.vpnDisplayState().value();
    kit::logInfo(kActionTag, QStringLiteral("点击连接按钮 displayState=") + toText(state));
    // Tested before the cooldown, so a cooldown blocks connecting but not disconnecting.
    if (isConnectedLike(state)) {
        kit::logInfo(kActionTag, QStringLiteral("用户点击按钮：执行断连操作"));
        detailExpanded.set(false);
        // Runs detached: the tap returns false without waiting for the disconnect to finish.
        kit::spawn(vpn.userDisconnect(), QStringLiteral("CommonConnection.disconnect"));
        co_return false;
    }
    if (vpn.isConnectCooldownActive()) {
        kit::logInfo(kActionTag, QStringLiteral("Connect tap ignored, cooldown active"));
        co_return false;
    }
    kit::logInfo(kActionTag, QStringLiteral("用户点击按钮：执行连接操作"));
    auto connect = vpn.userConnect();
    co_return co_await std::move(connect);
}

// Takes the network by value because the coroutine may outlive the caller's argument. A choice
// made during a transaction is dropped, not queued.
QCoro::Task<> CommonConnectionController::onNetworkSelected(Network network) {
    if (vpn_.isConnectionTransactionInProgress()) co_return;
    auto change = vpn_.changeNetwork(std::move(network));
    co_await std::move(change);
}

void CommonConnectionController::onNodeSelected(const Node& node) {
    if (vpn_.isConnectionTransactionInProgress()) return;
    vpn_.changeNode(node);
}

void CommonConnectionController::onNetworkMenuStateChanged(bool open) {
    networkMenuOpen.set(open);
    if (open)
        kit::spawn(vpn_.refreshNetworkAndNodeIfStale(QStringLiteral("network_menu_opened")),
                   QStringLiteral("CommonConnection.networkMenu"));
}

void CommonConnectionController::onNodeMenuStateChanged(bool open) {
    nodeMenuOpen.set(open);
    if (open) kit::spawn(vpn_.refreshSelectedNetworkNodesIfStale(), QStringLiteral("CommonConnection.nodeMenu"));
}
