#pragma once

#include "host/channels/dns_split_channel.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>

#include <set>
#include <string>

namespace host::platform {

// resolve1's (family, address bytes) and (domain, routing only) records.
struct ResolvedDnsServer {
    qint32 family = 0;
    QByteArray address;
};
struct ResolvedDomain {
    QString domain;
    bool routingOnly = false;
};

QDBusArgument& operator<<(QDBusArgument& arg, const ResolvedDnsServer& s);
const QDBusArgument& operator>>(const QDBusArgument& arg, ResolvedDnsServer& s);
QDBusArgument& operator<<(QDBusArgument& arg, const ResolvedDomain& d);
const QDBusArgument& operator>>(const QDBusArgument& arg, ResolvedDomain& d);

// Split DNS through systemd-resolved on the tunnel's link: its servers (SetLinkDNS, the union of
// every rule's servers) and its routing-only domains (SetLinkDomains, one per rule). Domains on
// the link that this backend did not set stay.
class Resolve1SplitDns : public SplitDnsBackend {
public:
    Resolve1SplitDns(QDBusConnection bus, QString interfaceName);

    void apply(const DnsSplitPlan& plan, Done done) override;
    void remove(const std::set<std::string>& domains, Done done) override;
    void repair(Done done) override;
    std::set<std::string> domains() const override;
    std::set<std::string> linkServers() const override;

private:
    // Reads the link's domains, then sets the ones others set plus the domains of `rules`, which
    // become ours.
    void setDomains(int link, DnsSplitPlan rules, Done done);
    std::optional<int> linkIndex(Done& done) const;

    QDBusConnection bus_;
    QString interface_;
    DnsSplitPlan rules_;
};

}  // namespace host::platform

Q_DECLARE_METATYPE(host::platform::ResolvedDnsServer)
Q_DECLARE_METATYPE(host::platform::ResolvedDomain)
