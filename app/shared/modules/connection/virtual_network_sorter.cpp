#include "shared/modules/connection/virtual_network_sorter.h"

#include "shared/common/i18n/country_code_sorter.h"

#include <algorithm>

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

template <class T>
void moveSelectedToFront(QList<T>& list, const QString& selectedId) {
    if (selectedId.isEmpty()) return;
    const auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return text(e.id()) == selectedId; });
    if (it == list.end() || it == list.begin()) return;
    T selected = *it;
    list.erase(it);
    list.prepend(selected);
}

int compareText(const QString& a, const QString& b) { return a < b ? -1 : (b < a ? 1 : 0); }

}  // namespace

QString VirtualNetworkSorter::nameSortKey(const QString& name) {
    const QString key = name.trimmed().toLower();
    if (key.isEmpty()) return key;
    return CountryCodeSorter::toPinyin(key);
}

int VirtualNetworkSorter::compareDisplayName(const QString& a, const QString& b) {
    const int byKey = compareText(nameSortKey(a), nameSortKey(b));
    return byKey != 0 ? byKey : compareText(a, b);
}

QList<VirtualNetworkSorter::Network> VirtualNetworkSorter::sortNetworks(QList<Network> networks,
                                                                        const QString& selectedNetworkId) {
    std::stable_sort(networks.begin(), networks.end(), [](const Network& a, const Network& b) {
        const bool aHas = a.available_node_count() > 0, bHas = b.available_node_count() > 0;
        if (aHas != bHas) return aHas;
        const int byName = compareDisplayName(text(a.name()), text(b.name()));
        if (byName != 0) return byName < 0;
        return text(a.id()) < text(b.id());
    });
    moveSelectedToFront(networks, selectedNetworkId);
    return networks;
}

QList<VirtualNetworkSorter::Node> VirtualNetworkSorter::sortServiceNodes(QList<Node> nodes,
                                                                         const QString& selectedNodeId) {
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
        const int byName = compareDisplayName(text(a.name()), text(b.name()));
        if (byName != 0) return byName < 0;
        return text(a.id()) < text(b.id());
    });
    moveSelectedToFront(nodes, selectedNodeId);
    return nodes;
}
