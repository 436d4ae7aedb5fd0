// The steps the product's journeys and benchmarks share.
#include "product_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QSettings>
#include <QUdpSocket>

namespace product {

// Carries out the shared steps on the product's window: sign in, open a side page, connect,
// disconnect and probe the tunnel. The void steps report through test assertions, and a fatal one
// leaves only the step itself, so callers check the outcome they need. signInByPassword, for one,
// stops after the submit and the terms; startSignedIn adds the wait for home. The peer lookup and
// the echo probe report by return value instead.
void ProductTest::signInByPassword(const QString& user, const QString& password) {
    app->click(QStringLiteral("login.more.username"));
    ASSERT_NE(app->waitFor(QStringLiteral("login.username.section")), nullptr);
    app->type(QStringLiteral("login.username.input"), user);
    app->type(QStringLiteral("login.password.input"), password);
    app->click(QStringLiteral("login.submit.button"));
    // A first sign-in asks for the terms first and then goes on.
    if (app->waitUntil([&] { return app->findVisible(QStringLiteral("login.privacy.agree")) != nullptr; }, 3000))
        app->click(QStringLiteral("login.privacy.agree"));
}

void ProductTest::startSignedIn() {
    startOnSignIn();
    signInByPassword(QString::fromLatin1(Demo::kUser), QString::fromLatin1(Demo::kPassword));
    ASSERT_NE(app->waitFor(QStringLiteral("page.home")), nullptr);
}

void ProductTest::openRail(const QString& item) {
    app->click(item);
    // A visible panel is not enough: it counts as open only once it also carries an accessible
    // description.
    ASSERT_TRUE(app->waitUntil([&] {
        QWidget* panel = app->findVisible(QStringLiteral("home.side_panel"));
        return panel && !panel->accessibleDescription().isEmpty();
    })) << item.toStdString();
}

std::optional<ProductTest::DemoPeer> ProductTest::demoPeer() {
    const QString file = qEnvironmentVariable("DORO_DEMO_PEER");
    if (file.isEmpty()) return std::nullopt;
    const QSettings peer(file, QSettings::IniFormat);
    DemoPeer p{peer.value(QStringLiteral("service_ip")).toString(),
               static_cast<quint16>(peer.value(QStringLiteral("probe_port")).toUInt())};
    // A missing or non-numeric port reads as 0, so an incomplete file counts as no peer, just like
    // an unset variable.
    if (p.serviceIp.isEmpty() || p.echoPort == 0) return std::nullopt;
    return p;
}

void ProductTest::connectThroughThePanel(qint64* pressToConnectedMs) {
    ASSERT_TRUE(app->waitUntil([&] {
        QWidget* button = app->findVisible(QStringLiteral("connection.button"));
        return button && button->isEnabled() && app->findVisible(QStringLiteral("connection.node"));
    }));
    app->settle(300);
    // The clock starts after the pause, so those 300 ms are not part of the measured time. The
    // result is written only on success and only if the caller passed a pointer.
    QElapsedTimer pressed;
    pressed.start();
    app->click(QStringLiteral("connection.button"));
    ASSERT_NE(app->waitFor(QStringLiteral("connection.stopwatch"), 60000), nullptr)
        << manager->calls().join(' ').toStdString();
    if (pressToConnectedMs) *pressToConnectedMs = pressed.elapsed();
}

void ProductTest::disconnectThroughThePanel() {
    // Waits out the 3 seconds after a connect tap in which a further press is not taken.
    app->settle(3500);
    app->click(QStringLiteral("connection.button"));
    EXPECT_TRUE(
        app->waitUntil([&] { return app->findVisible(QStringLiteral("connection.stopwatch")) == nullptr; }, 30000));
    EXPECT_TRUE(app->waitUntil(
        [&] {
            return !QFileInfo::exists(QStringLiteral("/run/wireguard/doro_client.sock")) &&
                   QDir(QStringLiteral("/run/doro-tunnel"))
                       .entryList({QStringLiteral("doro_client.*")}, QDir::Files | QDir::System)
                       .isEmpty();
        },
        20000));
}

bool ProductTest::echoesThroughTheTunnel(const DemoPeer& peer) {
    QUdpSocket udp;
    if (!udp.bind(QHostAddress::AnyIPv4, 0)) return false;
    const QByteArray datagram("journey-through-the-tunnel");
    // UDP may lose a datagram, so it is sent up to ten times with a second's wait each, about 10
    // seconds at worst. The payload is the same each time, so a late answer to an earlier try
    // counts too.
    for (int attempt = 0; attempt < 10; ++attempt) {
        udp.writeDatagram(datagram, QHostAddress(peer.serviceIp), peer.echoPort);
        if (app->waitUntil([&] { return udp.hasPendingDatagrams(); }, 1000) && udp.receiveDatagram().data() == datagram)
            return true;
    }
    return false;
}

}  // namespace product
