#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class QProcess;

namespace netns {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};

// Whether the rig can run here: root, /dev/net/tun, and this process isolated in its own mount and
// pid namespaces with a private /run. `why` says what is missing.
bool available(QString* why);

// A WireGuard key pair made with `wg`.
struct KeyPair {
    QString privateKey;
    QString publicKey;
};
KeyPair makeKeyPair();

// Two network namespaces per rig, "client" and "server", joined by veth:
//   client vethC  clientVethIp/24  -- default route via serverVethIp
//   server vethS  serverVethIp/24, endpointIp/32 on lo (reached through the client's default route)
// Names and subnets are unique per rig. The destructor kills every process in both namespaces and
// deletes them.
class NetnsRig {
public:
    static constexpr quint16 kPeerPort = 51820;

    NetnsRig();
    ~NetnsRig();
    NetnsRig(const NetnsRig&) = delete;
    NetnsRig& operator=(const NetnsRig&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    const QString& id() const { return id_; }
    const QString& clientNs() const { return clientNs_; }
    const QString& serverNs() const { return serverNs_; }
    QString clientVeth() const { return QStringLiteral("vc") + id_; }
    QString serverVeth() const { return QStringLiteral("vs") + id_; }
    QString clientVethIp() const;
    QString serverVethIp() const;
    QString endpointIp() const;  // the peer's address outside the tunnel
    // A name for a tunnel interface of this rig.
    QString interfaceName(const QString& tag = QStringLiteral("t")) const { return QStringLiteral("dt") + tag + id_; }

    // The WireGuard peer (wireguard-go) in the server namespace, tunnel address peerTunnelIp/16,
    // accepting `clientPublicKey` from clientTunnelIp (no client yet when empty).
    bool startPeer(const QString& clientPublicKey, QString* error);
    // Makes the peer accept `clientPublicKey` from clientTunnelIp in place of the key it had. Safe
    // from any thread (a manager's handler calls it); nothing changes when the key is the same.
    bool replacePeerKey(const QString& clientPublicKey);
    QString peerClientKey() const;
    const KeyPair& peerKeys() const { return peerKeys_; }
    QString peerTunnelIp() const { return QStringLiteral("10.7.0.1"); }
    QString clientTunnelIp() const { return QStringLiteral("10.7.3.2"); }

    // Echoes every UDP datagram sent to `port` on any server address.
    bool startEchoServer(quint16 port, QString* error);
    // One more address of the server namespace (on its loopback), e.g. a responder inside a routed
    // network: "10.9.0.1/32".
    bool addServerAddress(const QString& addressWithPrefix, QString* error);
    // Packets for these networks that reach the server namespace over the veth link, outside the
    // tunnel, are dropped: what answers from them came through the tunnel.
    bool acceptOnlyThroughTunnel(const QStringList& networks, QString* error);

    // Listens on serverVethIp in the server namespace and joins every TCP connection to
    // `targetPort` on clientVethIp, where a server of the client namespace listens: a connection
    // through it leaves the client namespace and comes back from serverVethIp. Answers the port it
    // listens on, 0 on failure.
    quint16 forwardToClient(quint16 targetPort, QString* error);

    // Runs a program (absolute path) inside a namespace and waits for it.
    Run runInClient(const QString& program, const QStringList& args, int timeoutMs = 15000) const;
    Run runInServer(const QString& program, const QStringList& args, int timeoutMs = 15000) const;
    // Starts a program inside the client namespace and leaves it running; the caller owns it.
    std::unique_ptr<QProcess> startInClient(const QString& program, const QStringList& args) const;

    // Live processes in the client namespace other than this one.
    QList<int> clientProcesses() const;
    // `ip -j link` / `ip -j route` names in the client namespace (links by name, routes by dst+dev).
    QStringList clientLinks() const;
    QStringList clientRoutes() const;

    // While alive, the calling thread works in the client namespace: sockets it opens and
    // processes it starts belong there.
    class ClientScope {
    public:
        explicit ClientScope(const NetnsRig& rig);
        ~ClientScope();
        bool ok() const { return ok_; }

    private:
        int saved_ = -1;
        bool ok_ = false;
    };

private:
    struct Forwarded;
    void stopForwarding();
    Run runIn(const QString& ns, const QString& program, const QStringList& args, int timeoutMs) const;
    bool setUp();
    void tearDown();

    QString id_;
    int subnet_ = 0;
    QString clientNs_;
    QString serverNs_;
    QString error_;
    KeyPair peerKeys_;
    std::unique_ptr<QProcess> peer_;
    std::atomic<bool> echoStop_{false};
    std::thread echo_;
    int echoFd_ = -1;
    mutable std::mutex peerMutex_;
    QString peerClientKey_;
    std::atomic<bool> forwardStop_{false};
    std::thread forwarder_;
    std::mutex forwardMutex_;
    std::list<std::unique_ptr<Forwarded>> forwarded_;
};

QString program(const QString& name);  // absolute path in the system folders

}  // namespace netns
