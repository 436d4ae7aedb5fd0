/*
 * Checks the arguments of three method calls, hands the work to a split-DNS backend and turns its
 * outcome into text for the app. Arguments are read completely before the backend is asked to
 * change anything, so a call answered with "INVALID_ARGUMENT" has changed no rule. Work that
 * reaches the backend is answered later through its Done callback, while calls with nothing to do
 * are answered at once. Domains are held without a leading dot and shown as namespaces with one.
 */
#include "host/channels/dns_split_channel.h"

#include <QVariantList>

#include <vector>

namespace host {

namespace {

void invalid(const engine::MethodResult& result, const QString& message) {
    result.error(QStringLiteral("INVALID_ARGUMENT"), message);
}

// Holds copies of the result and of the text builder, so the callback does not depend on the
// handler's locals still existing. The builder runs only on success and only then, so it can read
// the state the backend has after the change.
SplitDnsBackend::Done answerWith(const engine::MethodResult& result, std::function<QStringList()> blocks) {
    return [result, blocks = std::move(blocks)](std::optional<QString> error) {
        if (error) result.error(QStringLiteral("PROCESS_ERROR"), *error);
        else result.success(QVariant(blocks()));
    };
}

// The order is that of the set, not the one the servers were given in.
QString joined(const std::set<std::string>& items) {
    QStringList list;
    for (const std::string& s : items) list << QString::fromStdString(s);
    return list.join(QLatin1Char(','));
}

// The namespace a remove names: trimmed, A to Z lower-cased, a leading dot; a trailing dot stays.
QString removeNamespace(const QString& domain) {
    // Unlike normalizeSplitDomain this rejects nothing: "Corp.Example" becomes ".corp.example",
    // and a name that cannot have a rule just finds none later. Blank text stays empty, which the
    // caller skips.
    QString ns = domain.trimmed();
    for (QChar& c : ns)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    if (!ns.isEmpty() && !ns.startsWith(QLatin1Char('.'))) ns.prepend(QLatin1Char('.'));
    return ns;
}

}  // namespace

DnsSplitChannel::DnsSplitChannel(engine::BinaryMessenger* messenger, std::unique_ptr<SplitDnsBackend> backend)
    : channel_(messenger, QString::fromLatin1(kName)), backend_(std::move(backend)) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method == QLatin1String("runDNSSetCommand")) set(call.arguments, result);
        else if (call.method == QLatin1String("removeDnsRule")) remove(call.arguments, result);
        else if (call.method == QLatin1String("repairDnsComponents")) repair(result);
        else result.notImplemented();
    });
}

// The handler captures this and uses backend_, which is destroyed before channel_ because it is
// declared after it. Clearing the handler first keeps a call from reaching a backend that is gone.
DnsSplitChannel::~DnsSplitChannel() { channel_.setMethodCallHandler({}); }

void DnsSplitChannel::set(const QVariant& arguments, const engine::MethodResult& result) {
    if (arguments.typeId() != QMetaType::QVariantMap) return invalid(result, QStringLiteral("Invalid arguments"));
    const QVariant configurations = arguments.toMap().value(QStringLiteral("configurations"));
    if (configurations.typeId() != QMetaType::QVariantList)
        return invalid(result, QStringLiteral("Missing configurations"));
    // One invalid domain or server gives up the whole call, while entries that are not maps or
    // have a blank domain are only skipped.
    DnsSplitPlan plan;
    for (const QVariant& entry : configurations.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap map = entry.toMap();
        const QVariant domainValue = map.value(QStringLiteral("domain"));
        const QString domainText = domainValue.typeId() == QMetaType::QString ? domainValue.toString() : QString();
        if (domainText.trimmed().isEmpty()) continue;
        const std::optional<std::string> domain = normalizeSplitDomain(domainText.toStdString());
        if (!domain) return invalid(result, QStringLiteral("Invalid domain: ") + domainText);
        const QVariant servers = map.value(QStringLiteral("nameServer"));
        QStringList texts;
        if (servers.typeId() == QMetaType::QString) texts << servers.toString();
        else if (servers.typeId() == QMetaType::QVariantList)
            for (const QVariant& s : servers.toList())
                if (s.typeId() == QMetaType::QString) texts << s.toString();
        // The domain enters the plan with its first server, so an entry without servers leaves no
        // rule behind and does not touch an existing one. Entries naming the same domain add to
        // one server set.
        for (const QString& text : texts) {
            if (text.trimmed().isEmpty()) continue;
            const std::optional<std::string> server = normalizeNameServer(text.toStdString());
            if (!server) return invalid(result, QStringLiteral("Invalid name server: ") + text);
            plan[*domain].insert(*server);
        }
    }
    if (plan.empty()) return result.success(QVariant(QStringList()));
    std::vector<std::string> namespaces;
    for (const auto& entry : plan) namespaces.push_back(entry.first);
    // The callback keeps this plain pointer, so it must not run once the channel has destroyed the
    // backend. The names are copied because plan is a local.
    SplitDnsBackend* backend = backend_.get();
    backend_->apply(plan, answerWith(result, [backend, namespaces] {
                        // The link's whole server list answers each namespace.
                        const QString servers = joined(backend->linkServers());
                        QStringList blocks;
                        for (const std::string& d : namespaces) {
                            const QString ns = QLatin1Char('.') + QString::fromStdString(d);
                            blocks << QStringLiteral(
                                          "Name : %1\nNamespace : %1\nNameServers : %2\nComment : all "
                                          "namespaces of the tunnel's link share its server list\n")
                                          .arg(ns, servers);
                        }
                        return blocks;
                    }));
}

void DnsSplitChannel::remove(const QVariant& arguments, const engine::MethodResult& result) {
    if (arguments.typeId() != QMetaType::QVariantMap)
        return invalid(result, QStringLiteral("Missing configurations parameter"));
    const QVariant configurations = arguments.toMap().value(QStringLiteral("configurations"));
    if (configurations.typeId() != QMetaType::QVariantList)
        return invalid(result, QStringLiteral("Configurations must be a list"));
    // A set, so a domain named twice is removed and reported once.
    std::set<QString> namespaces;
    for (const QVariant& entry : configurations.toList()) {
        // An entry that is not a map converts to an empty one, has no domain and is skipped.
        const QVariant d = entry.toMap().value(QStringLiteral("domain"));
        if (d.typeId() != QMetaType::QString) continue;
        const QString ns = removeNamespace(d.toString());
        if (!ns.isEmpty()) namespaces.insert(ns);
    }
    if (namespaces.empty()) return invalid(result, QStringLiteral("No valid domains to remove"));
    // Only a namespace that has a rule of ours is removed; one named with a trailing dot has none.
    const std::set<std::string> held = backend_->domains();
    std::set<std::string> domains;
    QString removed;
    for (const QString& ns : namespaces) {
        // Drops the leading dot again, since the backend's domains are compared without it.
        const std::string domain = ns.mid(1).toStdString();
        if (!held.count(domain)) continue;
        domains.insert(domain);
        removed += QStringLiteral("Removed rules for domain: %1\n").arg(ns);
    }
    const QString text = removed + QStringLiteral("DNS规则删除完成\n");
    // Nothing of ours to remove still counts as success, and the backend is left alone.
    if (domains.empty()) return result.success(QVariant(QStringList{text}));
    backend_->remove(domains, answerWith(result, [text] { return QStringList{text}; }));
}

void DnsSplitChannel::repair(const engine::MethodResult& result) {
    // Counted before the repair starts, because the callback runs after it, when the rules may be
    // gone. The repair runs even when the count is zero; only the "Removed" line is then left out.
    const std::size_t count = backend_->domains().size();
    backend_->repair(answerWith(result, [count] {
        QString text = QStringLiteral("Backed up %1 DNS rules\n").arg(count);
        if (count > 0) text += QStringLiteral("Removed %1 DNS rules\n").arg(count);
        text += QStringLiteral(
            "DNS cache flushed\nCurrent DNS rules count: 0\nDNS components repair completed successfully\n");
        return QStringList{text};
    }));
}

}  // namespace host
