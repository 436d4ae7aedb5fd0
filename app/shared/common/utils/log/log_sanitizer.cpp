#include "shared/common/utils/log/log_sanitizer.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace doro {
namespace {

constexpr std::array<char32_t, 23> kMarkers = {
    0xFE0F,  0x200D, 0x1F4CB, 0x1F41B, 0x2139,  0x2705,  0x26A0, 0x274C,  0x1F310, 0x1F4E1, 0x1F4BE, 0x1F3A8,
    0x1F4BC, 0x25B6, 0x23F9,  0x23F3,  0x1F504, 0x1F6D1, 0x23F1, 0x1F4CA, 0x1F680, 0x1F4CC, 0x1F514,
};

constexpr std::array<char32_t, 12> kDecorations = {
    0x2554, 0x2560, 0x255A, 0x2550, 0x2551, 0x27A1, 0xFE0F, 0x1F517, 0x23F1, 0x2705, 0x274C, 0x26A0,
};

template <std::size_t N>
bool isOneOf(char32_t c, const std::array<char32_t, N>& set) {
    for (char32_t s : set)
        if (s == c) return true;
    return false;
}

// The code point at `i` and its length in UTF-16 units.
std::pair<char32_t, int> codePointAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

bool containsAny(const QString& text, const QStringList& keys) {
    for (const QString& k : keys)
        if (text.contains(k)) return true;
    return false;
}

// One row of a keyword table: the first row with a keyword found in the text gives its value.
struct KeywordRow {
    QStringList keys;
    QString value;
};
using KeywordTable = std::vector<KeywordRow>;

KeywordTable makeTable(std::initializer_list<std::pair<std::initializer_list<const char*>, const char*>> rows) {
    KeywordTable table;
    for (const auto& [keys, value] : rows) {
        KeywordRow row;
        for (const char* k : keys) row.keys << QString::fromUtf8(k);
        row.value = QString::fromUtf8(value);
        table.push_back(std::move(row));
    }
    return table;
}

const KeywordTable& flowTags() {
    static const KeywordTable rows = makeTable({
        {{"udp", "probe"}, "UDP"},
        {{"traffic"}, "TRAFFIC"},
        {{"grpc"}, "GRPC"},
        {{"vpn", "wireguard", "tunnel", "wg"}, "VPN"},
        {{"login", "logout", "auth", "token", "password", "passkey"}, "AUTH"},
        {{"iap", "purchase", "subscription", "product", "restore"}, "IAP"},
        {{"account", "user"}, "USER"},
        {{"device"}, "DEVICE"},
        {{"network", "api"}, "API"},
        {{"log"}, "LOG"},
        {{"ui", "dialog"}, "UI"},
    });
    return rows;
}

const KeywordRow* firstMatch(const QString& lower, const KeywordTable& rows) {
    for (const KeywordRow& row : rows)
        if (containsAny(lower, row.keys)) return &row;
    return nullptr;
}

const QString& sensitiveKeyPattern() {
    static const QString keys =
        QStringList{"host", "endpoint", "url", "link", "path", "token", "accessToken", "refreshToken", "password",
                    "credential", "credentials", "offerToken", "offerIdToken", "deviceId", "networkId", "serviceNodeId",
                    "productID", "productId", "priceId", "ids", "id", "loginId", "pid", "secret", "code", "email",
                    "phone", "serial", "serialNumber", "deviceName", "fingerprint", "address", "ip", "ipAddress",
                    "authUri", "ssid", "bssid", "mac", "imei", "imsi", "privateKey", "private_key", "publicKey",
                    "public_key", "presharedKey", "preshared_key", "access_token", "refresh_token", "serviceEndpoint",
                    "service_endpoint", "network_id", "service_node_id", "service_virtual_ip", "client_virtual_ip",
                    "allowedIPs", "allowed_ip", "dns", "serverIp", "managerIp", "rawServer", "rawManager",
                    "resolvedServer", "resolvedManager", "serviceVirtualIP", "clientVirtualIP", "serviceIp", "clientIp",
                    "probeHost",
                    // Credentials in headers.
                    "authorization"}
            .join(QLatin1Char('|'));
    return keys;
}

// key, an optional closing quote of a JSON key, "=" or ":", then a quoted JSON text or a bare
// value (an auth scheme such as "Bearer" is taken together with its credential).
QString fieldPattern(const QString& keys) {
    return QStringLiteral(R"rx(\b(%1)"?\s*[=:]\s*(?:"(?:[^"\\]|\\.)*"?|(?:(?:bearer|basic)\s+)?[^\s,|;"]+))rx")
        .arg(keys);
}

const QRegularExpression& sensitiveRx() {
    static const QRegularExpression rx(fieldPattern(sensitiveKeyPattern()), QRegularExpression::CaseInsensitiveOption);
    return rx;
}
const QRegularExpression& bearerRx() {
    static const QRegularExpression rx(QStringLiteral(R"(\bbearer\s+[^\s,|;"]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return rx;
}
const QRegularExpression& portRx() {
    static const QRegularExpression rx(
        fieldPattern(QStringLiteral("port|rawPort|grpcPort|udpProbePort|reportedPort|probePort")),
        QRegularExpression::CaseInsensitiveOption);
    return rx;
}
const QRegularExpression& ipv4Rx() {
    static const QRegularExpression rx(QStringLiteral(R"(\b\d{1,3}(?:\.\d{1,3}){3}(?:/\d{1,2})?\b)"));
    return rx;
}
const QRegularExpression& ipv6Rx() {
    static const QRegularExpression rx(QStringLiteral(R"(\[[0-9A-Fa-f:]*:[0-9A-Fa-f:]*\])"));
    return rx;
}

QString replaceKeyed(const QString& text, const QRegularExpression& rx, const QString& replacement) {
    QString out;
    qsizetype last = 0;
    auto it = rx.globalMatch(text);
    if (!it.hasNext()) return text;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += m.captured(1);
        out += replacement;
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString collapseDecorations(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (qsizetype i = 0; i < text.size();) {
        const auto [cp, len] = codePointAt(text, i);
        if (isOneOf(cp, kDecorations)) {
            if (!inRun) out += QLatin1Char(' ');
            inRun = true;
        } else {
            out += QStringView(text).mid(i, len);
            inRun = false;
        }
        i += len;
    }
    return out;
}

}  // namespace

bool LogSanitizer::containsChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) return true;
    return false;
}

QString LogSanitizer::sanitizeMessage(const QString& message) {
    const QString text = message.trimmed();
    qsizetype i = 0;
    while (i < text.size()) {
        const auto [cp, len] = codePointAt(text, i);
        if (!isOneOf(cp, kMarkers)) break;
        i += len;
    }
    if (i == 0) return text;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    return text.mid(i);
}

std::optional<QString> LogSanitizer::matchFlowTag(const QString& lowerText) {
    const KeywordRow* row = firstMatch(lowerText, flowTags());
    if (!row) return std::nullopt;
    return row->value;
}

QString LogSanitizer::normalizeTag(const QString& tag) {
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty() || containsChinese(trimmed)) return QStringLiteral("APP");
    if (auto flow = matchFlowTag(trimmed.toLower())) return *flow;
    if (trimmed.size() < 25) return trimmed.toUpper();
    return QStringLiteral("APP");
}

QString LogSanitizer::normalizeFileTag(const QString& tag, const QString& message) {
    if (auto flow = matchFlowTag((tag + QLatin1Char(' ') + message).toLower())) return *flow;
    return normalizeTag(tag);
}

QString LogSanitizer::englishFileSummary(const QString& text) {
    const QString lower = text.toLower();
    static const KeywordTable subjects = makeTable({
        {{"iap", "购买", "支付", "purchase"}, "Purchase"},
        {{"恢复", "restore"}, "Restore"},
        {{"拉价", "价格", "商品", "price", "product"}, "Price"},
        {{"订阅", "subscription"}, "Subscription"},
        {{"vpn", "wireguard", "隧道", "连接", "断开", "重连"}, "VPN"},
        {{"grpc", "api", "指令", "配置", "主应用", "updateconfig"}, "API"},
        {{"流量", "traffic"}, "Traffic"},
        {{"tls"}, "TLS"},
        {{"登录", "登出", "token", "auth"}, "Auth"},
        {{"网络", "节点"}, "Network"},
        {{"设备", "device"}, "Device"},
        {{"弹框", "弹窗", "对话框", "dialog"}, "Dialog"},
        {{"版本", "version"}, "Version"},
        {{"权限", "permission"}, "Permission"},
        {{"缓存", "存储", "storage", "cache"}, "Storage"},
    });
    static const KeywordTable outcomes = makeTable({
        {{"异常", "失败", "错误", "failed", "error"}, "failed"},
        {{"超时", "timeout"}, "timeout"},
        {{"取消", "cancel"}, "cancelled"},
        {{"跳过", "忽略", "skip"}, "skipped"},
        {{"开始", "启动", "start"}, "started"},
        {{"结束", "完成", "成功", "done", "success"}, "finished"},
        {{"刷新", "refresh"}, "refreshed"},
        {{"清理", "clear"}, "cleaned"},
        {{"状态", "state", "status"}, "updated"},
        {{"收到", "接收", "received"}, "received"},
        {{"发送", "通知", "send"}, "sent"},
        {{"配置", "config", "tls"}, "updated"},
    });
    const KeywordRow* subjectRow = firstMatch(lower, subjects);
    const QString subject = subjectRow ? subjectRow->value : QStringLiteral("App");
    if (const KeywordRow* outcome = firstMatch(lower, outcomes)) return subject + QLatin1Char(' ') + outcome->value;
    if (subject == QLatin1String("Subscription")) return QStringLiteral("Subscription status updated");
    if (subject == QLatin1String("VPN")) return QStringLiteral("VPN status updated");
    if (subject == QLatin1String("API")) return QStringLiteral("API message handled");
    if (subject == QLatin1String("Traffic")) return QStringLiteral("Traffic stats updated");
    if (subject == QLatin1String("TLS")) return QStringLiteral("TLS setting checked");
    return QStringLiteral("Unmapped non-English log");
}

QString LogSanitizer::redactFileFields(const QString& text) {
    QString out = text;
    out.replace(bearerRx(), QStringLiteral("Bearer <hidden>"));
    out = replaceKeyed(out, sensitiveRx(), QStringLiteral("=<hidden>"));
    out = replaceKeyed(out, portRx(), QStringLiteral("=<value>"));
    out.replace(ipv4Rx(), QStringLiteral("<ip>"));
    out.replace(ipv6Rx(), QStringLiteral("[<ip>]"));
    return out;
}

QString LogSanitizer::sanitizeFileMessage(const QString& message) {
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s{2,}"));
    QString text = sanitizeMessage(message);
    text.replace(breaks, QStringLiteral(" "));
    text = collapseDecorations(text);
    if (containsChinese(text)) text = englishFileSummary(text);
    text = redactFileFields(text);
    text.replace(blanks, QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty()) return QStringLiteral("Log event");
    return text;
}

bool LogSanitizer::shouldSkipNoisyFileLog(const QString& fileMessage) {
    const QString text = fileMessage.trimmed();
    if (text.contains(QLatin1String("Unmapped non-English log"), Qt::CaseInsensitive)) return true;
    if (text.toLower().contains(QLatin1String("traffic stats updated"))) return true;
    static const std::array<QRegularExpression, 6> patterns = {
        QRegularExpression(
            QStringLiteral(R"(^(IPC queued grpc event|Event dmg buffer enqueue) method=connectionLatency\b)"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"((^| - )Routine: .* - (started|stopped)$)"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(
                R"(^(Interface up requested|MTU updated:|DNS64: mapped .+ to itself\.|UAPI: (Updating private key|Removing all peers)))"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(
                R"(^peer\([^)]+\) - (UAPI: .+|Starting|Sending keepalive packet|Received keepalive packet|Sending handshake initiation|Received handshake response)$)"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(
                R"(^UDP probe (send|response matched|recovery burst tick|recovery resend|failure confirm sequence)\b)"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(R"(^(skip )?(UDP probe )?report (while paused|cooldown|skipped: current port unavailable))"),
            QRegularExpression::CaseInsensitiveOption),
    };
    for (const QRegularExpression& rx : patterns)
        if (rx.match(text).hasMatch()) return true;
    return false;
}

LogLevel LogSanitizer::inferLevel(const QString& message) {
    static const KeywordTable levels = makeTable({
        {{"error", "failed", "failure", "exception", "异常", "失败", "错误"}, "error"},
        {{"warn", "timeout", "unavailable", "blocked", "missing", "empty", "skip", "ignored", "取消", "超时", "不可用",
          "缺失", "为空", "跳过", "忽略", "不通过"},
         "warning"},
    });
    const KeywordRow* row = firstMatch(message.toLower(), levels);
    if (!row) return LogLevel::Info;
    return row == &levels.front() ? LogLevel::Error : LogLevel::Warning;
}

}  // namespace doro
