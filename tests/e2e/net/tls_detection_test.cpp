#include "net_fixture.h"

#include "shared/net/tls_detector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace nettest;
using net::GrpcInitErrorType;

namespace {

// A TCP relay on 127.0.0.1 in front of a manager that records the first byte the client sends on
// each connection: 0x16 opens a TLS handshake, anything else is plaintext. With `plainTarget`, it
// is one port answering both: TLS goes to `target`, plaintext to `plainTarget`.
class RecordingRelay {
public:
    explicit RecordingRelay(int target, int plainTarget = 0) : target_(target), plainTarget_(plainTarget) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(0);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        listen(listener_, 16);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~RecordingRelay() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& t : pipes_) t.join();
        close(listener_);
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    std::vector<unsigned char> firstBytes() const {
        std::lock_guard lock(mutex_);
        return firstBytes_;
    }
    int plaintextConnections() const {
        int n = 0;
        for (unsigned char b : firstBytes()) n += b != 0x16;
        return n;
    }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        return addr;
    }

    void acceptLoop() {
        while (!stop_) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            pipes_.emplace_back([this, client] { pipe(client); });
        }
    }

    // Connects to the target the client's first bytes choose, then relays both ways.
    void pipe(int client) {
        char buf[16384];
        int server = -1;
        pollfd fds[2] = {{client, POLLIN, 0}, {-1, POLLIN, 0}};
        while (!stop_) {
            if (poll(fds, 2, 100) <= 0) continue;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    closed = true;
                    break;
                }
                if (server < 0) {
                    const auto first = static_cast<unsigned char>(buf[0]);
                    {
                        std::lock_guard lock(mutex_);
                        firstBytes_.push_back(first);
                    }
                    server = socket(AF_INET, SOCK_STREAM, 0);
                    sockaddr_in addr = loopback(first != 0x16 && plainTarget_ ? plainTarget_ : target_);
                    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                        closed = true;
                        break;
                    }
                    fds[1].fd = server;
                }
                if (write(i == 0 ? server : client, buf, static_cast<size_t>(n)) != n) closed = true;
            }
            if (closed) break;
        }
        close(client);
        if (server >= 0) close(server);
    }

    int target_;
    int plainTarget_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> pipes_;
    mutable std::mutex mutex_;
    std::vector<unsigned char> firstBytes_;
};

// A TLS manager whose certificate comes from a CA the client does not know.
std::unique_ptr<FakeManager> startUntrustedTlsManager() {
    const fake::TestPki pki = fake::TestPki::make();
    FakeManager::Options o;
    o.tls = true;
    o.certPem = pki.certPem;
    o.keyPem = pki.keyPem;
    auto m = std::make_unique<FakeManager>(o);
    EXPECT_TRUE(m->start());
    return m;
}

using TlsDetectionTest = NetFixture;

TEST_F(TlsDetectionTest, UntrustedCertificateFailsWithoutPlaintextOrMemory) {
    auto m = startUntrustedTlsManager();
    RecordingRelay relay(m->port());

    EXPECT_EQ(QCoro::waitFor(client->initializeGrpcFromAddress(relay.address(), false)),
              GrpcInitErrorType::connectionError);
    EXPECT_FALSE(client->grpcConnected());
    EXPECT_TRUE(app.tls.isEmpty());  // nothing remembered, plaintext least of all

    // Detection says why: the certificate.
    const auto error = waitError(client->autoDetectTls(std::nullopt));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->toString().contains(QStringLiteral("certificate"))) << error->toString().toStdString();

    ASSERT_FALSE(relay.firstBytes().empty());
    EXPECT_EQ(relay.plaintextConnections(), 0);
    EXPECT_EQ(m->callCount("Ping"), 0);
}

TEST_F(TlsDetectionTest, TrustedTlsIsDetectedByHandshakeAlone) {
    auto m = startTlsManager();
    RecordingRelay relay(m->port());
    ASSERT_EQ(QCoro::waitFor(client->initializeGrpcFromAddress(relay.address(), false)), GrpcInitErrorType::success);
    EXPECT_TRUE(client->useTls());
    EXPECT_EQ(app.tls.value("127.0.0.1", false), true);
    EXPECT_EQ(relay.plaintextConnections(), 0);
    EXPECT_EQ(m->callCount("Ping"), 1);  // the connect's own; detection sent no call
}

// The user's answer to the plaintext warning, and the hosts asked about.
class RecordingConsent : public net::PlaintextConsent {
public:
    QCoro::Task<bool> allowPlaintext(QString host) override {
        asked << host;
        co_return answer;
    }
    bool answer = false;
    QStringList asked;
};

TEST(PlaintextPolicy, OnlyLoopbackAndPrivateRangeAddressesNeedNoConsent) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},   {"127.255.0.9", true},  {"10.0.0.1", true},     {"10.255.255.254", true},
        {"172.16.0.1", true},  {"172.31.255.1", true}, {"192.168.1.20", true}, {"172.15.0.1", false},
        {"172.32.0.1", false}, {"192.169.0.1", false}, {"11.0.0.1", false},    {"198.51.100.7", false},
        {"8.8.8.8", false},    {"100.64.0.1", false},  {"169.254.1.1", false}, {"0.0.0.0", false},
        {"10.1", false},       {"localhost", false},   {"manager.lan", false}, {"10.0.0.1.nip.io", false},
        {"", false},
    };
    for (const auto& [host, local] : cases)
        EXPECT_EQ(net::isLoopbackOrPrivateAddress(QString::fromLatin1(host)), local) << host;
}

// A manager on an address that is neither loopback nor private, in a namespace of the test's own
// (DORO_PUBLIC_TEST_ADDRESS): a TLS handshake that is closed without a TLS answer no longer leads
// to plaintext by itself. Only the user's explicit yes for that host does; without it no
// plaintext byte is sent and nothing is remembered.
TEST_F(TlsDetectionTest, PublicAddressWithoutTlsAnswerNeedsTheUsersConsent) {
    const QString address = qEnvironmentVariable("DORO_PUBLIC_TEST_ADDRESS");
    if (address.isEmpty()) GTEST_SKIP() << "needs a network namespace with a public test address";
    FakeManager::Options o;
    o.host = address.toStdString();
    FakeManager m(o);
    ASSERT_TRUE(m.start());
    const QString target = QString::fromStdString(m.address());

    // No consent registered: refused.
    EXPECT_EQ(QCoro::waitFor(client->initializeGrpcFromAddress(target, false)), GrpcInitErrorType::connectionError);
    EXPECT_EQ(m.callCount("Ping"), 0);
    EXPECT_TRUE(app.tls.isEmpty());

    RecordingConsent consent;
    net::NetServices services = servicesOver(fake, &dialog);
    services.plaintext = &consent;
    client = std::make_unique<net::GrpcClient>(services);
    // The user says no: refused, nothing sent in plaintext.
    EXPECT_EQ(QCoro::waitFor(client->initializeGrpcFromAddress(target, false)), GrpcInitErrorType::connectionError);
    EXPECT_EQ(consent.asked, QStringList{address});
    EXPECT_EQ(m.callCount("Ping"), 0);
    EXPECT_FALSE(client->grpcConnected());
    EXPECT_TRUE(app.tls.isEmpty());
    // The user says yes: joined unencrypted.
    consent.answer = true;
    EXPECT_EQ(QCoro::waitFor(client->initializeGrpcFromAddress(target, false)), GrpcInitErrorType::success);
    EXPECT_EQ(consent.asked, (QStringList{address, address}));
    EXPECT_FALSE(client->useTls());
    EXPECT_TRUE(client->grpcConnected());
    EXPECT_GE(m.callCount("Ping"), 1);
}

TEST_F(TlsDetectionTest, PlaintextOnlyServerIsDetectedAndRemembered) {
    auto m = startManager();
    RecordingRelay relay(m->port());
    RecordingConsent consent;
    net::NetServices services = servicesOver(fake, &dialog);
    services.plaintext = &consent;
    client = std::make_unique<net::GrpcClient>(services);
    ASSERT_EQ(QCoro::waitFor(client->initializeGrpcFromAddress(relay.address(), false)), GrpcInitErrorType::success);
    EXPECT_FALSE(client->useTls());
    EXPECT_EQ(app.tls.value("127.0.0.1", true), false);
    EXPECT_TRUE(consent.asked.isEmpty());  // a loopback address needs no consent
    const auto first = relay.firstBytes();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 0x16);  // our handshake came first
    EXPECT_GE(relay.plaintextConnections(), 1);
}

TEST_F(TlsDetectionTest, PortAnsweringBothIsJoinedOverTls) {
    auto tls = startTlsManager();
    auto plain = startManager();
    RecordingRelay relay(tls->port(), plain->port());
    ASSERT_EQ(QCoro::waitFor(client->initializeGrpcFromAddress(relay.address(), false)), GrpcInitErrorType::success);
    EXPECT_TRUE(client->useTls());
    EXPECT_EQ(app.tls.value("127.0.0.1", false), true);
    EXPECT_EQ(relay.plaintextConnections(), 0);
    EXPECT_EQ(plain->callCount("Ping"), 0);
    EXPECT_EQ(tls->callCount("Ping"), 1);
}

TEST_F(TlsDetectionTest, DetectorAnswers) {
    // Nothing listens: unreachable is an error, not "no TLS".
    {
        auto m = startManager();
        const int port = m->port();
        m->stop();
        const auto error =
            waitError(net::TlsDetector::detect(QStringLiteral("127.0.0.1"), port, std::chrono::seconds(5)));
        EXPECT_TRUE(error.has_value());
    }
    // A server that accepts and says nothing is not taken for plaintext.
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        listen(fd, 4);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        const auto error = waitError(net::TlsDetector::detect(QStringLiteral("127.0.0.1"), ntohs(addr.sin_port),
                                                              std::chrono::milliseconds(300)));
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->isTimeout());
        close(fd);
    }
}

}  // namespace
