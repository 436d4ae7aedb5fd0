/*
 * Drives a userspace WireGuard interface through its Unix control socket, with requests made of
 * key=value lines that end in an empty line. Each exchange opens its own connection, so the
 * interface name is the only state kept between calls. Configuring looks at the errno line that
 * starts the answer, while statistics are parsed from the whole answer, which is refused as soon
 * as one needed number is malformed.
 */
#include "uapi_client.h"

#include <QLocalSocket>

#include <limits>

namespace tunnel {

UapiClient::UapiClient(QString interfaceName) : interface_(std::move(interfaceName)) {}

QString UapiClient::socketPath(const QString& interfaceName) {
    return QStringLiteral("/var/run/wireguard/") + interfaceName + QLatin1String(".sock");
}

bool UapiClient::accepting() const {
    QLocalSocket socket;
    socket.connectToServer(socketPath(interface_));
    // A short probe that sends no request; it blocks the caller for at most about 100 ms.
    const bool connected = socket.waitForConnected(100);
    socket.abort();
    return connected;
}

std::optional<QByteArray> UapiClient::exchange(const QByteArray& request, QString* error) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath(interface_));
    if (!socket.waitForConnected(2000)) {
        if (error) *error = QStringLiteral("cannot reach the WireGuard control socket");
        return std::nullopt;
    }
    socket.write(request);
    socket.flush();
    QByteArray answer;
    // The answer may arrive in pieces, so reading goes on until the empty line that ends it. The 3
    // seconds apply to each wait for more data, not to the whole answer.
    while (!answer.endsWith("\n\n")) {
        if (!socket.waitForReadyRead(3000)) {
            if (error) *error = QStringLiteral("no answer from the WireGuard control socket");
            return std::nullopt;
        }
        answer.append(socket.readAll());
        // Bounds the memory an endless answer can take. What was read so far is still returned,
        // and the callers judge it by its errno line.
        if (answer.size() > 1024 * 1024) break;
    }
    socket.disconnectFromServer();
    return answer;
}

bool UapiClient::configure(const WgConfig& config, const QHostAddress& endpoint, QString* error) const {
    // The order of lines matters in this protocol: keys of the interface come first, and
    // public_key opens a peer to which the lines after it belong. Keys are written in hex, not in
    // the base64 of configuration files.
    QByteArray req = "set=1\n";
    req += "private_key=" + config.privateKey.toHex() + "\n";
    req += "replace_peers=true\n";
    req += "public_key=" + config.peerPublicKey.toHex() + "\n";
    const WgEndpoint ep{endpoint.toString(), config.endpoint.port};
    req += "endpoint=" + ep.text().toLatin1() + "\n";
    req += "persistent_keepalive_interval=" + QByteArray::number(config.persistentKeepalive) + "\n";
    req += "replace_allowed_ips=true\n";
    for (const IpNetwork& net : config.allowedIps) req += "allowed_ip=" + net.masked().text().toLatin1() + "\n";
    req += "\n";
    const auto answer = exchange(req, error);
    // The request text contains the private key, so its buffer is overwritten before either
    // outcome returns.
    req.fill('\0');
    if (!answer) return false;
    if (!answer->startsWith("errno=0\n")) {
        if (error)
            *error =
                QStringLiteral("WireGuard refused the configuration (%1)").arg(QString::fromLatin1(answer->trimmed()));
        return false;
    }
    return true;
}

std::optional<PeerStats> UapiClient::stats(QString* error) const {
    const auto answer = exchange("get=1\n\n", error);
    if (!answer) return std::nullopt;
    return parsePeerStats(*answer, error);
}

namespace {

// Digits only, at most what 64 bits hold: no sign, no spaces, no trailing bytes of any kind.
std::optional<quint64> parseCounter(const QByteArray& text) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits.
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying, because unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a digit 5 still fits, while for 6 the limit becomes
        // 1844674407370955160 and the number is refused.
        if (value > (std::numeric_limits<quint64>::max() - quint64(c - '0')) / 10) return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    return value;
}

}  // namespace

std::optional<PeerStats> parsePeerStats(const QByteArray& answer, QString* error) {
    const auto refuse = [error](const QString& why) -> std::optional<PeerStats> {
        if (error) *error = why;
        return std::nullopt;
    };
    PeerStats s;
    bool ok = false;
    // Peers are not told apart: the lines of all of them feed the same sums.
    for (const QByteArray& line : answer.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Skips the empty lines at the end and lines without a key.
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        const bool counter = key == "rx_bytes" || key == "tx_bytes" || key == "last_handshake_time_sec";
        if (counter) {
            const auto n = parseCounter(value);
            if (!n) return refuse(QStringLiteral("WireGuard control socket answered a malformed counter"));
            if (key == "last_handshake_time_sec") {
                // Keeps the time small enough to be multiplied by 1000 in a signed 64-bit integer.
                if (*n > quint64(std::numeric_limits<qint64>::max() / 1000))
                    return refuse(QStringLiteral("WireGuard control socket answered a malformed handshake time"));
                // With peers at 1700000000 and 0 the result is 1700000000.
                s.lastHandshakeSec = qMax(s.lastHandshakeSec, static_cast<qint64>(*n));
                continue;
            }
            quint64& sum = key == "rx_bytes" ? s.rxBytes : s.txBytes;
            if (sum > std::numeric_limits<quint64>::max() - *n)
                return refuse(QStringLiteral("WireGuard control socket answered counters past 64 bits"));
            sum += *n;
        } else if (key == "errno") {
            // Stays false when no errno line comes, so an answer cut off before it is refused.
            ok = value == "0";
        }
    }
    if (!ok) return refuse(QStringLiteral("WireGuard control socket answered an error"));
    return s;
}

}  // namespace tunnel
