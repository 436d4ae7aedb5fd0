#include "host/channels/dns_split_channel.h"

#include <QVariantList>

namespace host {

namespace {

void invalid(const engine::MethodResult& result, const QString& message) {
    result.error(QStringLiteral("INVALID_ARGUMENT"), message);
}

SplitDnsBackend::Done answerWith(const engine::MethodResult& result, QStringList blocks) {
    return [result, blocks = std::move(blocks)](std::optional<QString> error) {
        if (error) result.error(QStringLiteral("PROCESS_ERROR"), *error);
        else result.success(QVariant(blocks));
    };
}

}  // namespace

DnsSplitChannel::DnsSplitChannel(engine::BinaryMessenger* messenger, std::unique_ptr<SplitDnsBackend> backend)
    : channel_(messenger, QString::fromLatin1(kName)), backend_(std::move(backend)) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method == QLatin1String("runDNSSetCommand")) set(call.arguments, result);
        else if (call.method == QLatin1String("removeDnsRule")) remove(call.arguments, result);
        else if (call.method == QLatin1String("repairDnsComponents"))
            backend_->repair(answerWith(result, {QStringLiteral("DNS components repair completed successfully\n")}));
        else result.notImplemented();
    });
}

DnsSplitChannel::~DnsSplitChannel() { channel_.setMethodCallHandler({}); }

void DnsSplitChannel::set(const QVariant& arguments, const engine::MethodResult& result) {
    if (arguments.typeId() != QMetaType::QVariantMap) return invalid(result, QStringLiteral("Invalid arguments"));
    const QVariant configurations = arguments.toMap().value(QStringLiteral("configurations"));
    if (configurations.typeId() != QMetaType::QVariantList)
        return invalid(result, QStringLiteral("Missing configurations"));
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
        for (const QString& text : texts) {
            if (text.trimmed().isEmpty()) continue;
            const std::optional<std::string> server = normalizeNameServer(text.toStdString());
            if (!server) return invalid(result, QStringLiteral("Invalid name server: ") + text);
            plan[*domain].insert(*server);
        }
    }
    QStringList blocks;
    for (const auto& [domain, servers] : plan) {
        QStringList list;
        for (const std::string& s : servers) list << QString::fromStdString(s);
        blocks << QStringLiteral("Namespace : .%1\nNameServers : %2\n")
                      .arg(QString::fromStdString(domain), list.join(QLatin1Char(',')));
    }
    backend_->apply(plan, answerWith(result, blocks));
}

void DnsSplitChannel::remove(const QVariant& arguments, const engine::MethodResult& result) {
    if (arguments.typeId() != QMetaType::QVariantMap)
        return invalid(result, QStringLiteral("Missing configurations parameter"));
    const QVariant configurations = arguments.toMap().value(QStringLiteral("configurations"));
    if (configurations.typeId() != QMetaType::QVariantList)
        return invalid(result, QStringLiteral("Configurations must be a list"));
    std::set<std::string> domains;
    for (const QVariant& entry : configurations.toList()) {
        const QVariant d = entry.toMap().value(QStringLiteral("domain"));
        if (d.typeId() != QMetaType::QString || d.toString().trimmed().isEmpty()) continue;
        const std::optional<std::string> domain = normalizeSplitDomain(d.toString().toStdString());
        if (!domain) return invalid(result, QStringLiteral("Invalid domain: ") + d.toString());
        domains.insert(*domain);
    }
    if (domains.empty()) return invalid(result, QStringLiteral("No valid domains to remove"));
    QStringList blocks;
    for (const std::string& d : domains)
        blocks << QStringLiteral("Removed rules for domain: .%1\n").arg(QString::fromStdString(d));
    backend_->remove(domains, answerWith(result, blocks));
}

}  // namespace host
