#pragma once

#include "fake_manager.h"
#include "test_pki.h"

#include "shared/net/grpc_channel.h"
#include "shared/net/grpc_client.h"
#include "shared/net/grpc_error_message.h"
#include "shared/net/interceptors/connection_error_interceptor.h"
#include "shared/net/interceptors/token_refresh_interceptor.h"
#include "shared/net/net_services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

namespace nettest {

namespace pb = manager::v25::client;
using fake::FakeManager;

template <class T>
std::optional<net::NetError> waitError(QCoro::Task<T> task);

// The app's store, logout and toast as the manager client sees them, kept in memory.
struct AppState {
    QString accessToken = QStringLiteral("access-1");
    QString refreshToken = QStringLiteral("refresh-1");
    QMap<QString, bool> tls;
    QString lastConnection;
    int logouts = 0;
    int configLoads = 0;
    QStringList toasts;
    QStringList mfaCodes;
    std::function<QCoro::Task<>()> onLogout;
};

class NetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        net::NetServices::reset();
        auto& s = net::NetServices::instance();
        s.accessToken = [this] { return app.accessToken; };
        s.refreshToken = [this] { return app.refreshToken; };
        s.updateToken = [this](const QString& a, const QString& r) {
            app.accessToken = a;
            app.refreshToken = r;
        };
        s.getUseTls = [this](const QString& host) -> std::optional<bool> {
            if (!app.tls.contains(host)) return std::nullopt;
            return app.tls.value(host);
        };
        s.setUseTls = [this](const QString& host, bool tls) { app.tls[host] = tls; };
        s.lastConnection = [this] { return app.lastConnection; };
        s.loadManagerConfig = [this](const QString&) -> QCoro::Task<> {
            ++app.configLoads;
            co_return;
        };
        s.hasLogoutHandler = [] { return true; };
        s.logout = [this](const QString&, const QString&) -> QCoro::Task<> {
            ++app.logouts;
            if (app.onLogout) co_await app.onLogout();
            app.accessToken.clear();
            app.refreshToken.clear();
        };
        s.showErrorToast = [this](const QString& t) { app.toasts << t; };
        s.handleMfaGateCode = [this](const QString& c) { app.mfaCodes << c; };
        s.languageSetting = [] { return QStringLiteral("en"); };
        s.appIsChinese = [] { return false; };
        net::GrpcErrorMessage::resetCheckNetworkThrottle();
        net::GrpcChannelFactory::setRootCertificates({});

        client = std::make_unique<net::GrpcClient>();
        net::TokenRefreshInterceptor::instance().setClient(client.get());
        net::TokenRefreshInterceptor::instance().reset();
        net::ConnectionErrorInterceptor::instance().setClient(client.get());
        net::ConnectionErrorInterceptor::instance().reset();
    }

    void TearDown() override {
        if (client && client->liveChannel())
            waitError(client->shutdown(QStringLiteral("test"), std::chrono::milliseconds(500)));
        client.reset();
        net::NetServices::reset();
    }

    // A started plaintext manager.
    std::unique_ptr<FakeManager> startManager() {
        auto m = std::make_unique<FakeManager>();
        EXPECT_TRUE(m->start());
        return m;
    }

    // A started TLS manager whose CA the client trusts.
    std::unique_ptr<FakeManager> startTlsManager() {
        static const fake::TestPki pki = fake::TestPki::make();
        FakeManager::Options o;
        o.tls = true;
        o.certPem = pki.certPem;
        o.keyPem = pki.keyPem;
        auto m = std::make_unique<FakeManager>(o);
        EXPECT_TRUE(m->start());
        net::GrpcChannelFactory::setRootCertificates(QByteArray::fromStdString(pki.caPem));
        return m;
    }

    net::GrpcInitErrorType join(const FakeManager& m, bool checkVersion = false) {
        return QCoro::waitFor(client->initializeGrpcFromAddress(QString::fromStdString(m.address()), checkVersion));
    }

    static void pump(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    AppState app;
    std::unique_ptr<net::GrpcClient> client;
};

// The error a task ends with, if any. (QCoro::waitFor never returns from a task that throws.)
template <class T>
std::optional<net::NetError> waitError(QCoro::Task<T> task) {
    auto wrap = [](QCoro::Task<T> t) -> QCoro::Task<std::optional<net::NetError>> {
        try {
            co_await t;
        } catch (...) {
            co_return net::netErrorFromCurrentException();
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrap(std::move(task)));
}

inline std::string metadataValue(const FakeManager::Call& call, const std::string& key) {
    auto it = call.metadata.find(key);
    return it == call.metadata.end() ? std::string("<absent>") : it->second;
}

}  // namespace nettest
