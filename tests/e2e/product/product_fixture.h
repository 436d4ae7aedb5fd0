#pragma once

#include "product_harness.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <memory>
#include <optional>

namespace product {

// One test of the product: its artifacts, the console copied into them, the demo manager
// (started, its address the client's default) and the product, not started yet.
class ProductTest : public ::testing::Test {
protected:
    void SetUp() override {
        artifacts = std::make_unique<Artifacts>();
        console = std::make_unique<ConsoleTee>(artifacts->consoleFile());
        manager = std::make_unique<DemoManager>(*artifacts);
        ASSERT_TRUE(manager->start());
        qputenv("DORO_DEFAULT_MANAGER_HOST", manager->address().toUtf8());
        app = std::make_unique<Product>(*artifacts);
    }
    void TearDown() override {
        app.reset();
        manager.reset();
        console.reset();
    }

    // Starts the product and waits for the sign-in page after the splash.
    void startOnSignIn() {
        ASSERT_TRUE(app->start());
        ASSERT_NE(app->waitFor(QStringLiteral("page.login"), 20000), nullptr);
        ASSERT_NE(app->waitFor(QStringLiteral("login.module")), nullptr);
    }

    // Signs in with user name and password from the sign-in page (agreeing to the terms when
    // asked) and waits for home.
    void signInByPassword(const QString& user, const QString& password);
    // Starts signed in as the demo account by password and waits for home.
    void startSignedIn();
    // Home's side panel showing `destination` (a rail item).
    void openRail(const QString& item);

    // The demo peer beside the test (DORO_DEMO_PEER, set by in_demo_rig.sh): the service address
    // and the echo port behind it. None outside the rig.
    struct DemoPeer {
        QString serviceIp;
        quint16 echoPort = 0;
    };
    static std::optional<DemoPeer> demoPeer();
    // Presses connect in the panel once it can be pressed and waits for the connected card;
    // `pressToConnectedMs` gets the time from the press to the card.
    void connectThroughThePanel(qint64* pressToConnectedMs = nullptr);
    // Presses disconnect (past the button's 3 s lock) and expects the card gone and no tunnel
    // file left (the service's and WireGuard's).
    void disconnectThroughThePanel();
    // A datagram through the tunnel to the peer's echo comes back (ten tries, a second each).
    bool echoesThroughTheTunnel(const DemoPeer& peer);

    QString storeText(const QString& key) const { return app->store().value(key).toString(); }

    std::unique_ptr<Artifacts> artifacts;
    std::unique_ptr<ConsoleTee> console;
    std::unique_ptr<DemoManager> manager;
    std::unique_ptr<Product> app;
};

}  // namespace product
