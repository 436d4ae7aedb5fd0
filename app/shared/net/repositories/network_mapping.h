#pragma once

#include "shared/models/network_node.h"

#include "manager/v25/client.pb.h"

#include <QList>

// The network and node messages as the app's values and back. An absent field reads as its
// default; an empty or zero value is left absent.
namespace net {

NetworkInfo toNetworkInfo(const manager::v25::client::Network_Info& message);
QList<NetworkInfo> toNetworkInfos(const manager::v25::client::Network_List& message);
ServiceNodeInfo toServiceNodeInfo(const manager::v25::client::ServiceNode_Info& message);
QList<ServiceNodeInfo> toServiceNodeInfos(const manager::v25::client::ServiceNode_List& message);
manager::v25::client::Network_Info toMessage(const NetworkInfo& network);
manager::v25::client::ServiceNode_Info toMessage(const ServiceNodeInfo& node);

}  // namespace net
