/*
 * Keeps per-domain DNS rules on one network link through resolve1's D-Bus interface. Each
 * operation looks the link up by name, then chains asynchronous calls, each started by the reply
 * to the one before; the first error ends the chain and goes to the caller's callback. Applying
 * sets the link's servers and then its domains, removing rewrites the domains alone, and repairing
 * reverts the link. The stored rules mirror what resolve1 has accepted, so they change only after
 * the matching call has succeeded.
 */
#include "host/platform/linux/resolve1_split_dns.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <arpa/inet.h>
#include <net/if.h>

namespace host {

std::unique_ptr<SplitDnsBackend> makeSplitDnsBackend(const QString& interfaceName) {
    return std::make_unique<platform::Resolve1SplitDns>(QDBusConnection::systemBus(), interfaceName);
}

namespace platform {

namespace {

const QString kResolvedService = QStringLiteral("org.freedesktop.resolve1");
const QString kResolvedPath = QStringLiteral("/org/freedesktop/resolve1");
const QString kManager = QStringLiteral("org.freedesktop.resolve1.Manager");

QDBusMessage managerCall(const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kResolvedService, kResolvedPath, kManager, method);
    m.setArguments(args);
    return m;
}

// Runs `message` and hands its reply to `next`, or reports the D-Bus error through `done`.
void callThen(QDBusConnection& bus, const QDBusMessage& message, SplitDnsBackend::Done done,
              std::function<void(const QDBusMessage&, SplitDnsBackend::Done)> next) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    // The handler is mutable so that it can move the callback out; a watcher finishes once, so it
    // is not needed again.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done), next = std::move(next)](QDBusPendingCallWatcher* w) mutable {
                         w->deleteLater();
                         const QDBusMessage reply = w->reply();
                         if (reply.type() == QDBusMessage::ErrorMessage) {
                             done(QStringLiteral("resolve1: %1: %2").arg(reply.errorName(), reply.errorMessage()));
                             return;
                         }
                         // With a next step, the duty to answer moves on to it. Without one this
                         // was the last call of the chain, and success is reported here.
                         if (next) next(reply, std::move(done));
                         else done(std::nullopt);
                     });
}

// Tries IPv4 first, then IPv6, and stores the address as raw bytes in network order: 4 bytes for
// IPv4, 16 for IPv6. Text that is neither leaves the record as it was initialised.
ResolvedDnsServer serverRecord(const std::string& text) {
    ResolvedDnsServer s;
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        s.family = AF_INET;
        s.address = QByteArray(reinterpret_cast<const char*>(&v4), sizeof(v4));
    } else if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        s.family = AF_INET6;
        s.address = QByteArray(reinterpret_cast<const char*>(&v6), sizeof(v6));
    }
    return s;
}

}  // namespace

// The field order is the wire format: family first, then the address bytes. The reading operator
// must keep the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const ResolvedDnsServer& s) {
    arg.beginStructure();
    arg << s.family << s.address;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ResolvedDnsServer& s) {
    arg.beginStructure();
    arg >> s.family >> s.address;
    arg.endStructure();
    return arg;
}
// The name, then the routing-only flag: the shape in which SetLinkDomains takes an entry and the
// link's Domains property gives one.
QDBusArgument& operator<<(QDBusArgument& arg, const ResolvedDomain& d) {
    arg.beginStructure();
    arg << d.domain << d.routingOnly;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ResolvedDomain& d) {
    arg.beginStructure();
    arg >> d.domain >> d.routingOnly;
    arg.endStructure();
    return arg;
}

Resolve1SplitDns::Resolve1SplitDns(QDBusConnection bus, QString interfaceName)
    : bus_(std::move(bus)), interface_(std::move(interfaceName)) {
    // QtDBus can marshal these types inside a QVariant only once they are registered. The lists
    // need their own registration, since they are what the calls carry.
    qDBusRegisterMetaType<ResolvedDnsServer>();
    qDBusRegisterMetaType<QList<ResolvedDnsServer>>();
    qDBusRegisterMetaType<ResolvedDomain>();
    qDBusRegisterMetaType<QList<ResolvedDomain>>();
}

// When this returns no index it has already answered through the callback, so the caller must
// return without using it again. The index is looked up for each operation because a link that is
// recreated can get another one.
std::optional<int> Resolve1SplitDns::linkIndex(Done& done) const {
    const unsigned index = ::if_nametoindex(interface_.toLocal8Bit().constData());
    if (index == 0) {
        done(QStringLiteral("The tunnel link %1 does not exist").arg(interface_));
        return std::nullopt;
    }
    if (!bus_.isConnected()) {
        done(QStringLiteral("No system bus: ") + bus_.lastError().name());
        return std::nullopt;
    }
    return static_cast<int>(index);
}

// Reads the accepted rules, so a change still under way does not show here.
std::set<std::string> Resolve1SplitDns::domains() const {
    std::set<std::string> out;
    for (const auto& entry : rules_) out.insert(entry.first);
    return out;
}

std::set<std::string> Resolve1SplitDns::linkServers() const {
    std::set<std::string> out;
    for (const auto& entry : rules_) out.insert(entry.second.begin(), entry.second.end());
    return out;
}

void Resolve1SplitDns::apply(const DnsSplitPlan& plan, Done done) {
    const std::optional<int> link = linkIndex(done);
    if (!link) return;
    // Works on a copy, so a failed call leaves the stored rules as they were. A domain already
    // present gets the plan's servers in place of its old ones; the two are not merged.
    DnsSplitPlan rules = rules_;
    for (const auto& [domain, servers] : plan) rules[domain] = servers;
    // The link has one server list: every split domain shares it.
    std::set<std::string> servers;
    // The set drops duplicates: a domain with servers X and Y and another with Y and Z give three
    // records.
    for (const auto& entry : rules) servers.insert(entry.second.begin(), entry.second.end());
    QList<ResolvedDnsServer> records;
    for (const std::string& s : servers) records << serverRecord(s);
    const QDBusMessage setDns = managerCall(QStringLiteral("SetLinkDNS"), {*link, QVariant::fromValue(records)});
    // The domains follow only once the servers are accepted, so a failure here leaves the link's
    // domain list unchanged.
    callThen(bus_, setDns, std::move(done),
             [this, link, rules](const QDBusMessage&, Done next) { setDomains(*link, rules, std::move(next)); });
}

void Resolve1SplitDns::remove(const std::set<std::string>& domains, Done done) {
    const std::optional<int> link = linkIndex(done);
    if (!link) return;
    DnsSplitPlan kept = rules_;
    // A domain without a rule is ignored. The link's server list is not sent again here.
    for (const std::string& d : domains) kept.erase(d);
    setDomains(*link, kept, std::move(done));
}

void Resolve1SplitDns::repair(Done done) {
    const std::optional<int> link = linkIndex(done);
    if (!link) return;
    // RevertLink drops the link's other DNS settings too, not just these rules. The stored rules
    // are therefore cleared once it succeeds, even if the cache flush then fails.
    callThen(bus_, managerCall(QStringLiteral("RevertLink"), {*link}), std::move(done),
             [this](const QDBusMessage&, Done next) {
                 rules_.clear();
                 callThen(bus_, managerCall(QStringLiteral("FlushCaches"), {}), std::move(next), {});
             });
}

// SetLinkDomains replaces the whole list, so domains set by others must be read first and sent
// back. GetLink gives the link's object path, Get reads its current domains, and the merged list
// is written last.
void Resolve1SplitDns::setDomains(int link, DnsSplitPlan rules, Done done) {
    callThen(bus_, managerCall(QStringLiteral("GetLink"), {link}), std::move(done),
             [this, link, rules](const QDBusMessage& reply, Done next) {
                 const QString path = reply.arguments().value(0).value<QDBusObjectPath>().path();
                 QDBusMessage get = QDBusMessage::createMethodCall(
                     kResolvedService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
                 get.setArguments({QStringLiteral("org.freedesktop.resolve1.Link"), QStringLiteral("Domains")});
                 callThen(bus_, get, std::move(next), [this, link, rules](const QDBusMessage& value, Done last) {
                     QList<ResolvedDomain> current;
                     // Get wraps its result in a variant, and the array inside is still
                     // marshalled, so two layers come off before the list can be read.
                     const QDBusArgument arg =
                         value.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
                     arg >> current;
                     QList<ResolvedDomain> next;
                     for (const ResolvedDomain& d : current) {
                         const std::string name = d.domain.toStdString();
                         // With old rules a and b, new rules b and c, and a link that holds a, b
                         // and x, only x passes here. The loop below adds b and c, so a is gone
                         // and b does not appear twice.
                         if (!rules_.count(name) && !rules.count(name)) next << d;
                     }
                     // The flag marks the domain as routing-only: it steers lookups under that
                     // name to this link but is not used as a search suffix.
                     for (const auto& entry : rules) next << ResolvedDomain{QString::fromStdString(entry.first), true};
                     callThen(bus_, managerCall(QStringLiteral("SetLinkDomains"), {link, QVariant::fromValue(next)}),
                              std::move(last), [this, rules](const QDBusMessage&, Done finished) {
                                  rules_ = rules;
                                  finished(std::nullopt);
                              });
                 });
             });
}

}  // namespace platform
}  // namespace host
