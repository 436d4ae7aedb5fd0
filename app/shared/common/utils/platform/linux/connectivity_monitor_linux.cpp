#include "shared/common/utils/connectivity_monitor.h"

#include "kit/log.h"

#include <QFileInfo>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kConnectivityMonitorLinuxTag = QStringLiteral("network.status");
// Our own tunnel's interface; never a real link.
const QString kTunnelInterface = QStringLiteral("doro_client");

LinkType classify(const QNetworkInterface& iface) {
    const QString name = iface.name();
    if (name == kTunnelInterface || name.startsWith(QLatin1String("tun")) || name.startsWith(QLatin1String("wg")))
        return LinkType::vpn;
    switch (iface.type()) {
        case QNetworkInterface::Loopback:
            return LinkType::none;
        case QNetworkInterface::Virtual:
            return LinkType::vpn;
        case QNetworkInterface::Wifi:
            return LinkType::wifi;
        case QNetworkInterface::Ppp:
        case QNetworkInterface::Phonet:
        case QNetworkInterface::Ieee80216:
            return LinkType::mobile;
        case QNetworkInterface::Ethernet:
            break;
        default:
            return LinkType::other;
    }
    const QString sys = QStringLiteral("/sys/class/net/") + name;
    if (QFileInfo::exists(sys + QStringLiteral("/wireless")) || QFileInfo::exists(sys + QStringLiteral("/phy80211")))
        return LinkType::wifi;
    if (name.startsWith(QLatin1String("wwan"))) return LinkType::mobile;
    return LinkType::ethernet;
}

QList<LinkType> currentLinks() {
    QList<LinkType> links;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)) continue;
        if (flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        const LinkType t = classify(iface);
        if (t != LinkType::none && !links.contains(t)) links.append(t);
    }
    if (links.isEmpty()) links.append(LinkType::none);
    return links;
}

class LinuxConnectivityMonitor : public ConnectivityMonitor {
public:
    ~LinuxConnectivityMonitor() override {
        if (netlinkFd_ >= 0) ::close(netlinkFd_);
    }

    QCoro::Task<QList<LinkType>> checkConnectivity() override { co_return currentLinks(); }

    // Link changes always come from netlink; a QNetworkInformation backend adds its own events
    // (the "glib" one loads without a system bus and may never report a link change). The
    // watch's settle time folds the duplicates into one.
    bool startWatching() override {
        bool backend = false;
        if (QNetworkInformation::loadBackendByName(QStringLiteral("networkmanager")) ||
            QNetworkInformation::loadBackendByName(QStringLiteral("glib"))) {
            QNetworkInformation* info = QNetworkInformation::instance();
            connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { emit changed(currentLinks()); });
            connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { emit changed(currentLinks()); });
            backend = true;
        }
        const bool netlink = watchNetlink();
        return backend || netlink;
    }

private:
    bool watchNetlink() {
        netlinkFd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (netlinkFd_ < 0) return false;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(netlinkFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(netlinkFd_);
            netlinkFd_ = -1;
            return false;
        }
        auto* notifier = new QSocketNotifier(netlinkFd_, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char buffer[8192];
            bool any = false;
            while (::recv(netlinkFd_, buffer, sizeof(buffer), 0) > 0) any = true;
            if (any) emit changed(currentLinks());
        });
        kit::logInfo(kConnectivityMonitorLinuxTag, QStringLiteral("Connectivity changes from netlink"));
        return true;
    }

    int netlinkFd_ = -1;
};

}  // namespace

std::unique_ptr<ConnectivityMonitor> createConnectivityMonitor() {
    return std::make_unique<LinuxConnectivityMonitor>();
}
