/*
 * Orders networks and nodes by a key made from their names, then puts the selected entry in front.
 * Both public sorts take their list by value, wrap each item with its key, sort the wrapped items
 * and unwrap them again. Name and id break ties, so the order does not depend on how the entries
 * arrived unless all three are equal.
 */
#include "shared/modules/connection/virtual_network_sorter.h"

#include "shared/common/i18n/country_code_sorter.h"

#include <algorithm>

namespace {

// An empty id, an id not in the list and an entry already in front leave the list as it is.
// Otherwise the other entries keep their relative order.
template <class T>
void moveSelectedToFront(QList<T>& list, const QString& selectedId) {
    if (selectedId.isEmpty()) return;
    const auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.id == selectedId; });
    if (it == list.end() || it == list.begin()) return;
    // Copied before the erase, which removes the element and makes the iterator invalid.
    T selected = *it;
    list.erase(it);
    list.prepend(selected);
}

// Three-way result from QString's `<`, which compares UTF-16 code units and so is case-sensitive.
int compareText(const QString& a, const QString& b) { return a < b ? -1 : (b < a ? 1 : 0); }

}  // namespace

QString VirtualNetworkSorter::nameSortKey(const QString& name) {
    const QString key = name.trimmed().toLower();
    if (key.isEmpty()) return key;
    return CountryCodeSorter::toPinyin(key);
}

namespace {

// Sorts by a key made once per element (the pinyin of a name is costly to make).
template <class T, class Less>
QList<T> sortedByKey(QList<T> list, Less less) {
    struct Keyed {
        QString key;
        T item;
    };
    QList<Keyed> keyed;
    keyed.reserve(list.size());
    // Values in a braced list are evaluated from left to right, so the key is read from the name
    // before the item is moved away.
    for (T& item : list) keyed.append({VirtualNetworkSorter::nameSortKey(item.name), std::move(item)});
    std::stable_sort(keyed.begin(), keyed.end(), less);
    QList<T> sorted;
    sorted.reserve(keyed.size());
    for (Keyed& k : keyed) sorted.append(std::move(k.item));
    return sorted;
}

// Names with the same key are told apart by their raw text: "Tokyo" and "tokyo" share a key, and
// "Tokyo" comes first because 'T' is below 't'.
template <class K>
int compareKeyed(const K& a, const K& b) {
    const int byKey = compareText(a.key, b.key);
    if (byKey != 0) return byKey;
    const int byName = compareText(a.item.name, b.item.name);
    return byName != 0 ? byName : compareText(a.item.id, b.item.id);
}

}  // namespace

QList<VirtualNetworkSorter::Network> VirtualNetworkSorter::sortNetworks(QList<Network> networks,
                                                                        const QString& selectedNetworkId) {
    // Only having nodes or not counts here, not how many: networks with 1 and 9 nodes are ordered
    // by name, and one with 0 follows both.
    networks = sortedByKey(std::move(networks), [](const auto& a, const auto& b) {
        const bool aHas = a.item.availableNodeCount > 0, bHas = b.item.availableNodeCount > 0;
        if (aHas != bHas) return aHas;
        return compareKeyed(a, b) < 0;
    });
    // Done after the sort, so a selected network leads even when it has no available node.
    moveSelectedToFront(networks, selectedNetworkId);
    return networks;
}

QList<VirtualNetworkSorter::Node> VirtualNetworkSorter::sortServiceNodes(QList<Node> nodes,
                                                                         const QString& selectedNodeId) {
    nodes = sortedByKey(std::move(nodes), [](const auto& a, const auto& b) { return compareKeyed(a, b) < 0; });
    moveSelectedToFront(nodes, selectedNodeId);
    return nodes;
}
