/*
 * Decides which network and node are shown as connected, and keeps the stored ids and names in
 * step with that. One route restores the display from local storage without waiting for anything;
 * the other is given ids and looks them up in the loaded lists, then through the network service,
 * then among names already known. Both pass names through the same filter, so a placeholder or a
 * bare id is not taken as a new name. The second route suspends, so after each wait it checks that
 * the controller still exists and that the caller's request is still current before it writes
 * anything.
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

// The connected network and node as the panel and tray show them.

bool VpnConnectionController::isUsableDisplayName(const QString& name) {
    // Blank text and the word "null" in any letter case count as no name.
    const QString t = name.trimmed();
    return !t.isEmpty() && t.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0;
}

// Candidates are tried in order of preference and the first good one is returned trimmed. Besides
// unusable names, the "--" placeholder and the id itself are refused: for id "n7", the candidates
// nullopt, "n7" and " Tokyo " give "Tokyo".
std::optional<QString> VpnConnectionController::chooseDisplayName(const QList<std::optional<QString>>& candidates,
                                                                  const QString& id) {
    for (const std::optional<QString>& c : candidates) {
        if (!c) continue;
        const QString t = c->trimmed();
        if (isUsableDisplayName(t) && t != QLatin1String("--") && t != id) return t;
    }
    return std::nullopt;
}

// Applies the same filter as chooseDisplayName, then stores the name under its node id.
// syncConnectedDisplaySelection reads it back as its last resort, even when another node's name
// has since become the stored server name.
void VpnConnectionController::cacheNodeName(const QString& name, const QString& nodeId) {
    const QString t = name.trimmed();
    if (!isUsableDisplayName(t) || t == QLatin1String("--") || t == nodeId) return;
    UserLoginStorage::setConnectedNodeName(t, nodeId);
}

void VpnConnectionController::restoreConnectedDisplayFromLocalStorage() {
    const QString networkId = UserLoginStorage::getNetworkID().trimmed();
    if (networkId.isEmpty()) {
        kit::logInfo(kDisplayTag, QStringLiteral("No stored network; connected display left as it is"));
        return;
    }
    const std::optional<Network>& shownNetwork = display_.connectedNetwork();
    // An entry already shown for this id with a usable name is kept, since the one built below
    // carries only an id and a name.
    if (!(shownNetwork && shownNetwork->id == networkId && isUsableDisplayName(shownNetwork->name))) {
        // The selected network's name comes before the stored one, but only if the selection is
        // this very network.
        const std::optional<QString> name = chooseDisplayName(
            {nameIf(isSelectedNetwork(networkId), selectedNetwork() ? selectedNetwork()->name : QString()),
             UserLoginStorage::getNetworkName()},
            networkId);
        if (name) {
            Network n;
            n.id = networkId;
            n.name = *name;
            display_.connectedNetwork.set(n);
            // Written back because the chosen name may come from the selection, or differ from the
            // stored one by trimming.
            UserLoginStorage::setNetworkName(*name);
            kit::logInfo(kDisplayTag, QStringLiteral("Connected network restored from storage: ") + networkId);
        } else {
            kit::logInfo(kDisplayTag, QStringLiteral("No usable name for the stored network ") + networkId);
        }
    }
    const QString nodeId = UserLoginStorage::getServerID().trimmed();
    const bool realNode = !nodeId.isEmpty() && nodeId != QLatin1String(kAutoId);
    // The automatic flag and a real node id can both be stored: with id "n7" and the flag set, the
    // display says automatic and still shows n7. Without a real id, automatic is the only choice
    // left.
    const bool automatic = UserLoginStorage::getServerAutoSelect() || !realNode;
    display_.connectedAutoSelect.set(automatic);
    if (realNode) {
        const std::optional<Node>& shownNode = display_.connectedNode();
        if (shownNode && shownNode->id == nodeId && isUsableDisplayName(shownNode->name)) return;
        // The selected server may be a different node from the connected one, so its name counts
        // only when the ids match.
        const bool selectedMatches = selectedServer().id == nodeId;
        const std::optional<QString> name = chooseDisplayName(
            {nameIf(selectedMatches, selectedServer().name), UserLoginStorage::getServerName()}, nodeId);
        if (name) {
            Node n;
            n.id = nodeId;
            n.name = *name;
            display_.connectedNode.set(n);
            UserLoginStorage::setServerName(*name);
            cacheNodeName(*name, nodeId);
            kit::logInfo(kDisplayTag, QStringLiteral("Connected node restored from storage: ") + nodeId);
        } else {
            kit::logInfo(kDisplayTag, QStringLiteral("No usable name for the stored node ") + nodeId);
        }
        return;
    }
    // No real node is stored, so a node left from an earlier display must not stay.
    display_.connectedNode.set(std::nullopt);
    if (automatic) {
        // An empty stored id is brought into the same form as an automatic choice: flag, auto id
        // and auto name together.
        UserLoginStorage::setServerAutoSelect(true);
        UserLoginStorage::setServerId(QString::fromLatin1(kAutoId));
        UserLoginStorage::setServerName(autoName());
    }
}

QCoro::Task<> VpnConnectionController::syncConnectedDisplaySelection(std::optional<bool> autoSelect, QString networkId,
                                                                     QString nodeId, IsCurrent isCurrent,
                                                                     bool preserveExistingDisplayOnMiss) {
    // No callback, or a callback that answers nullopt, counts as current; only an explicit false
    // stops the work.
    const auto current = [&isCurrent] {
        if (!isCurrent) return true;
        const std::optional<bool> answer = isCurrent();
        return !answer || *answer;
    };
    if (networkId.isEmpty() || !current()) co_return;
    QPointer<VpnConnectionController> self(this);
    // With nullopt the shown and the stored automatic flag both stay as they are.
    if (autoSelect) {
        display_.connectedAutoSelect.set(*autoSelect);
        UserLoginStorage::setServerAutoSelect(*autoSelect);
    }

    // The loaded list is tried first, so a known network costs no request.
    std::optional<Network> entry = listedNetwork(networkId);
    if (!entry) {
        NetworkListLoadResult result = NetworkListLoadResult::failure;
        try {
            result = co_await ports_.networks->getNetworkList();
        } catch (const std::exception& e) {
            kit::logWarning(kDisplayTag, QStringLiteral("Network list failed: ") + QString::fromUtf8(e.what()));
        }
        // During the wait the controller may have been destroyed or the request replaced. Going on
        // would touch freed members or overwrite a newer display.
        if (!self || !current()) co_return;
        if (result != NetworkListLoadResult::success)
            kit::logWarning(kDisplayTag, QStringLiteral("Network list not loaded for ") + networkId);
        // The load returns only a result code, so the entry is looked up in the model again. It
        // may still be absent, and the names below then stand in.
        entry = listedNetwork(networkId);
    }
    if (entry && chooseDisplayName({entry->name}, networkId)) {
        // The listed entry is shown whole; the fallback below can fill in only id and name.
        display_.connectedNetwork.set(entry);
        UserLoginStorage::setNetwork(networkId);
        UserLoginStorage::setNetworkName(entry->name);
    } else {
        const std::optional<Network>& shown = display_.connectedNetwork();
        const bool shownMatches = shown && shown->id == networkId;
        // Each source counts only if it belongs to this network id: first the selection, then what
        // is shown, then storage.
        const std::optional<QString> name = chooseDisplayName(
            {nameIf(isSelectedNetwork(networkId), selectedNetwork() ? selectedNetwork()->name : QString()),
             nameIf(shownMatches, shown ? shown->name : QString()),
             UserLoginStorage::getNetworkID() == networkId ? std::optional<QString>(UserLoginStorage::getNetworkName())
                                                           : std::nullopt},
            networkId);
        if (name) {
            Network n;
            n.id = networkId;
            n.name = *name;
            display_.connectedNetwork.set(n);
            UserLoginStorage::setNetwork(networkId);
            UserLoginStorage::setNetworkName(*name);
        } else if (!(preserveExistingDisplayOnMiss && shownMatches && isUsableDisplayName(shown->name))) {
            // A matching shown name gets here only if chooseDisplayName refused it, for instance
            // "--" or the bare id. It stays only when the caller asked for the display to be
            // preserved; otherwise the network is cleared.
            display_.connectedNetwork.set(std::nullopt);
        }
    }

    if (!nodeId.isEmpty() && nodeId != QLatin1String(kAutoId)) {
        std::optional<Node> found;
        // The loaded nodes belong to the selected network, so they can answer only for that one.
        // For another network, or a node not among them, the service is asked.
        if (isSelectedNetwork(networkId))
            for (const Node& n : serviceNodes())
                if (n.id == nodeId) found = n;
        if (!found) {
            try {
                const QList<Node> nodes =
                    co_await ports_.networks->getServiceNodeList(networkId, 0, std::chrono::milliseconds(8000));
                for (const Node& n : nodes)
                    if (n.id == nodeId) found = n;
            } catch (const std::exception& e) {
                kit::logWarning(
                    kDisplayTag,
                    QStringLiteral("Node list of %1 failed: %2").arg(networkId, QString::fromUtf8(e.what())));
            }
            if (!self || !current()) co_return;
        }
        // Display and storage are written together so they name the same node. The automatic flag
        // comes from the display, so a call without autoSelect stores the one shown at that
        // moment. The lambda holds nodeId by reference and must not outlive this coroutine.
        const auto show = [this, &nodeId](const Node& node) {
            display_.connectedNode.set(node);
            UserLoginStorage::setServerId(nodeId);
            UserLoginStorage::setServerName(node.name);
            UserLoginStorage::setServerAutoSelect(display_.connectedAutoSelect());
            cacheNodeName(node.name, nodeId);
        };
        if (found && chooseDisplayName({found->name}, nodeId)) {
            show(*found);
            co_return;
        }
        const std::optional<Node>& shown = display_.connectedNode();
        const bool shownMatches = shown && shown->id == nodeId;
        // Same order as for the network, with the name cached under this node id added last. It
        // can still help when the stored server id is that of another node.
        const std::optional<QString> name = chooseDisplayName(
            {nameIf(selectedServer().id == nodeId, selectedServer().name),
             nameIf(shownMatches, shown ? shown->name : QString()),
             UserLoginStorage::getServerID() == nodeId ? std::optional<QString>(UserLoginStorage::getServerName())
                                                       : std::nullopt,
             UserLoginStorage::getConnectedNodeName(nodeId)},
            nodeId);
        if (name) {
            Node n;
            n.id = nodeId;
            n.name = *name;
            show(n);
        } else if (!(preserveExistingDisplayOnMiss && shownMatches && isUsableDisplayName(shown->name))) {
            display_.connectedNode.set(std::nullopt);
        }
        co_return;
    }

    // Reached with an empty or automatic node id. There is no id to compare, so with
    // preserveExistingDisplayOnMiss any shown node with a usable name is kept.
    const std::optional<Node>& shown = display_.connectedNode();
    const bool preserved = preserveExistingDisplayOnMiss && shown && isUsableDisplayName(shown->name);
    if (!preserved) display_.connectedNode.set(std::nullopt);
    if (autoSelect && *autoSelect) {
        UserLoginStorage::setServerAutoSelect(true);
        // When a node is kept, its stored id and name stay too and only the automatic flag is
        // written.
        if (!preserved) {
            UserLoginStorage::setServerId(QString::fromLatin1(kAutoId));
            UserLoginStorage::setServerName(autoName());
        }
    }
}
