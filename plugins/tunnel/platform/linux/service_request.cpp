#include "service_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace tunnel {

namespace {
bool isDomain(const QString& d) {
    static const QRegularExpression re(QStringLiteral(
        "^([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)*[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    return d.size() <= 253 && re.match(d).hasMatch();
}

QStringList toStrings(const QJsonValue& v, bool* ok) {
    QStringList out;
    if (v.isUndefined() || v.isNull()) return out;
    if (!v.isArray()) {
        *ok = false;
        return out;
    }
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) *ok = false;
        out << item.toString();
    }
    return out;
}
}  // namespace

QByteArray ServiceRequest::encode(const QString& configText, const QString& managerIp, const QString& serverIp,
                                  const QStringList& dnsServers, const QStringList& splitDomains) {
    QJsonObject o;
    o[QLatin1String("config")] = configText;
    o[QLatin1String("managerIp")] = managerIp;
    o[QLatin1String("serverIp")] = serverIp;
    o[QLatin1String("dnsServers")] = QJsonArray::fromStringList(dnsServers);
    o[QLatin1String("splitDomains")] = QJsonArray::fromStringList(splitDomains);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ServiceRequest> ServiceRequest::decode(const QByteArray& json, QString* error) {
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("the request is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        static const QStringList known{QStringLiteral("config"), QStringLiteral("managerIp"),
                                       QStringLiteral("serverIp"), QStringLiteral("dnsServers"),
                                       QStringLiteral("splitDomains")};
        if (!known.contains(it.key())) {
            *error = QStringLiteral("unknown request field");
            return std::nullopt;
        }
    }
    bool ok = o.value(QLatin1String("config")).isString();
    const QStringList dns = toStrings(o.value(QLatin1String("dnsServers")), &ok);
    const QStringList domains = toStrings(o.value(QLatin1String("splitDomains")), &ok);
    if (!ok) {
        *error = QStringLiteral("malformed request fields");
        return std::nullopt;
    }
    return validate(o.value(QLatin1String("config")).toString(), o.value(QLatin1String("managerIp")).toString(),
                    o.value(QLatin1String("serverIp")).toString(), dns, domains, error);
}

std::optional<ServiceRequest> ServiceRequest::validate(const QString& configText, const QString& managerIp,
                                                       const QString& serverIp, const QStringList& dnsServers,
                                                       const QStringList& splitDomains, QString* error) {
    const WgConfigResult parsed = parseWgConfig(configText);
    if (!parsed.config) {
        *error = QStringLiteral("invalid configuration: ") + parsed.error;
        return std::nullopt;
    }
    ServiceRequest r;
    r.config = *parsed.config;
    const auto optionalIp = [&](const QString& text, std::optional<QHostAddress>& out, const char* what) {
        if (text.isEmpty()) return true;
        const auto a = parseIpAddress(text);
        if (!a) {
            *error = QStringLiteral("invalid %1 address").arg(QLatin1String(what));
            return false;
        }
        out = *a;
        return true;
    };
    if (!optionalIp(managerIp, r.managerIp, "manager") || !optionalIp(serverIp, r.serverIp, "server"))
        return std::nullopt;
    for (const QString& s : dnsServers) {
        const auto a = parseIpAddress(s);
        if (!a) {
            *error = QStringLiteral("invalid DNS server address");
            return std::nullopt;
        }
        r.dnsServers << *a;
    }
    for (const QString& d : splitDomains) {
        if (!isDomain(d)) {
            *error = QStringLiteral("invalid split domain");
            return std::nullopt;
        }
        r.splitDomains << d.toLower();
    }
    return r;
}

}  // namespace tunnel
