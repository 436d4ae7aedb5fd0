#pragma once

#include "shared/models/network_node.h"

#include <QList>
#include <QString>

// The order of networks and nodes in menus and for the automatic first choice. Names from the
// manager are data: they are compared by their lower-cased pinyin key, never translated.
class VirtualNetworkSorter {
public:
    using Network = NetworkInfo;
    using Node = ServiceNodeInfo;

    // Networks with nodes first, then by name, then by id; the selected one (when given) first.
    static QList<Network> sortNetworks(QList<Network> networks, const QString& selectedNetworkId = {});
    // By name, then by id; the selected one (when given) first.
    static QList<Node> sortServiceNodes(QList<Node> nodes, const QString& selectedNodeId = {});

    // What names sort by: trimmed, lower case, Chinese as toneless pinyin.
    static QString nameSortKey(const QString& name);
};
