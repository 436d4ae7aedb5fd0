/*
 * Reports which kinds of link the machine has by walking Qt's interface list and classifying each
 * running interface by name, Qt type, netlink details and sysfs entries. The netlink dump is taken
 * afresh for every scan and supplies what Qt does not tell: a link's kind and whether it belongs
 * to a bridge or bond. Change events from Qt and from a second, long-lived netlink socket serve
 * only as triggers; each one leads to a new full scan whose result is emitted.
 */
#include "shared/common/utils/connectivity_monitor.h"

#include "kit/log.h"

#include <QFileInfo>
#include <QHash>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

const QString kConnectivityMonitorLinuxTag = QStringLiteral("network.status");
// Our own tunnel's interface; never a real link.
const QString kTunnelInterface = QStringLiteral("doro_client");

// What netlink says of a link: its kind ("bridge", "veth", "tun" ...; empty for a physical
// device) and whether it is a port of another link (a bridge or a bond).
struct LinkInfo {
    QString kind;
    bool enslaved = false;
};

// Every link of this network namespace by index, from one RTM_GETLINK dump.
QHash<int, LinkInfo> linkInfos() {
    QHash<int, LinkInfo> out;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    // Failures here are not reported: the map stays empty or partial, classify then sees a default
    // LinkInfo, and a bridge of Ethernet type passes on to the wireless and Ethernet checks.
    if (fd < 0) return out;
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    // NLMSG_LENGTH adds the aligned header to the payload: 16 + 16 = 32 bytes, which is also the
    // length passed to send.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    // The dump flag asks for all links rather than one; the reply may span several datagrams and
    // ends with NLMSG_DONE.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    // Bounds each recv to one second, so a reply that never comes cannot hang the calling thread;
    // the loop then ends with the links read so far.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        ::close(fd);
        return out;
    }
    // Aligned because the bytes are read in place as nlmsghdr structures.
    alignas(nlmsghdr) char buffer[32768];
    bool done = false;
    while (!done) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        int left = static_cast<int>(n);
        // One datagram can carry several messages. NLMSG_NEXT also lowers `left`, which is how
        // NLMSG_OK detects the end of the received bytes.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            // The length test guarantees that a whole ifinfomsg is present before the payload is
            // read as one.
            if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
            const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
            LinkInfo link;
            int attrLeft = static_cast<int>(IFLA_PAYLOAD(h));
            for (auto* a = IFLA_RTA(info); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
                // The attribute's value is the index of the master link; its presence alone is
                // enough here.
                if (a->rta_type == IFLA_MASTER) {
                    link.enslaved = true;
                } else if (a->rta_type == IFLA_LINKINFO) {
                    int nestedLeft = static_cast<int>(RTA_PAYLOAD(a));
                    // IFLA_LINKINFO holds a nested attribute list with its own remaining length.
                    // strnlen stops at the terminating NUL or at the payload's end, so the kind
                    // compares equal to plain text such as "bridge".
                    for (auto* k = static_cast<rtattr*>(RTA_DATA(a)); RTA_OK(k, nestedLeft);
                         k = RTA_NEXT(k, nestedLeft))
                        if (k->rta_type == IFLA_INFO_KIND)
                            link.kind = QString::fromLatin1(
                                static_cast<const char*>(RTA_DATA(k)),
                                static_cast<int>(::strnlen(static_cast<const char*>(RTA_DATA(k)), RTA_PAYLOAD(k))));
                }
            }
            out.insert(info->ifi_index, link);
        }
    }
    ::close(fd);
    return out;
}

LinkType classify(const QNetworkInterface& iface, const QHash<int, LinkInfo>& links) {
    const QString name = iface.name();
    // Tested before Qt's type, so "tun0" or "wg0" counts as VPN whatever type Qt reports for it.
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
            // Ethernet is not yet an answer: bridges, virtual ports and some wireless devices
            // carry this type too, so the checks below decide.
            break;
        default:
            return LinkType::other;
    }
    // A bridge, and a virtual port of one (a container's or a virtual machine's end), lead only to
    // this machine's guests; a physical port of a bridge still counts by itself.
    const LinkInfo link = links.value(iface.index());
    // A "veth" port of a bridge gives other, while a network card in the same bridge has an empty
    // kind and goes on to the checks below.
    if (link.kind == QLatin1String("bridge") || (link.enslaved && !link.kind.isEmpty())) return LinkType::other;
    const QString sys = QStringLiteral("/sys/class/net/") + name;
    // The kernel creates these sysfs entries for wireless devices, which identifies Wi-Fi cards
    // that Qt reports as Ethernet.
    if (QFileInfo::exists(sys + QStringLiteral("/wireless")) || QFileInfo::exists(sys + QStringLiteral("/phy80211")))
        return LinkType::wifi;
    if (name.startsWith(QLatin1String("wwan"))) return LinkType::mobile;
    return LinkType::ethernet;
}

QList<LinkType> currentLinks() {
    QList<LinkType> links;
    const QHash<int, LinkInfo> infos = linkInfos();
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        // Up is the administrative state and running the operational one; a port that is enabled
        // but has no cable is skipped.
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)) continue;
        if (flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        const LinkType t = classify(iface, infos);
        // Each kind is listed once, so two Ethernet cards give a single entry.
        if (t != LinkType::none && !links.contains(t)) links.append(t);
    }
    // The result is never empty: a machine without a usable link reports exactly one `none`.
    if (links.isEmpty()) links.append(LinkType::none);
    return links;
}

class LinuxConnectivityMonitor : public ConnectivityMonitor {
public:
    ~LinuxConnectivityMonitor() override {
        if (netlinkFd_ >= 0) ::close(netlinkFd_);
    }

    // There is no suspension point here, so the whole scan, including the netlink wait, runs on
    // the calling thread.
    QCoro::Task<QList<LinkType>> checkConnectivity() override { co_return currentLinks(); }

    // Link changes always come from netlink; a QNetworkInformation backend adds its own events
    // (the "glib" one loads without a system bus and may never report a link change). The
    // watch's settle time folds the duplicates into one.
    bool startWatching() override {
        bool backend = false;
        // "glib" is tried only when "networkmanager" does not load.
        if (QNetworkInformation::loadBackendByName(QStringLiteral("networkmanager")) ||
            QNetworkInformation::loadBackendByName(QStringLiteral("glib"))) {
            QNetworkInformation* info = QNetworkInformation::instance();
            connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { emit changed(currentLinks()); });
            connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { emit changed(currentLinks()); });
            backend = true;
        }
        // Called on its own line because `backend || watchNetlink()` would skip the netlink watch
        // whenever a backend had loaded.
        const bool netlink = watchNetlink();
        return backend || netlink;
    }

private:
    bool watchNetlink() {
        // Non-blocking, because the notifier's loop reads until nothing is left and would
        // otherwise stall the event loop.
        netlinkFd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (netlinkFd_ < 0) return false;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        // Address groups are included so that gaining or losing an IPv4 or IPv6 address also
        // triggers a scan.
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(netlinkFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(netlinkFd_);
            // Reset so that the destructor does not close the descriptor a second time.
            netlinkFd_ = -1;
            return false;
        }
        auto* notifier = new QSocketNotifier(netlinkFd_, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            // The messages are dropped unread, so truncation by this buffer does no harm. Draining
            // the socket turns a burst of queued messages into one scan and one signal.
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
