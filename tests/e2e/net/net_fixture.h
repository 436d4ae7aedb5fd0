/*
 * Gives each network test a fresh manager client wired to in-memory collaborators and to fake
 * managers on loopback. A test sets values in AppState and calls the client; FakeApp and
 * FakeVersionDialog serve the client's interfaces from that same object, and the test reads the
 * outcome there. The interceptors are shared by the whole process, so SetUp points them at the new
 * client and resets them before a test makes its first call. Failing coroutines go through
 * waitError, which turns the exception into a value to compare.
 */
#pragma once

#include "fake_manager.h"
#include "pump.h"
#include "test_pki.h"

#include "shared/net/grpc_channel.h"
#include "shared/net/grpc_client.h"
#include "shared/net/grpc_error_message.h"
#include "shared/net/interceptors/connection_error_interceptor.h"
#include "shared/net/interceptors/token_refresh_interceptor.h"
#include "shared/net/net_services.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace nettest {

namespace pb = manager::v25::client;
using fake::FakeManager;

// Declared ahead because TearDown uses it before its definition further down.
template <class T>
std::optional<net::NetError> waitError(QCoro::Task<T> task);

// The app's store, logout, toast, language and version check as the manager client sees them,
// kept in memory.
struct AppState {
    QString accessToken = QStringLiteral("access-1");
    QString refreshToken = QStringLiteral("refresh-1");
    // Maps a host to its remembered TLS choice; a host that is absent has none yet.
    QMap<QString, bool> tls;
    QString lastConnection;
    int logouts = 0;
    int configLoads = 0;
    QStringList toasts;
    QStringList mfaCodes;
    // Awaited inside logout, after the count goes up and before the tokens are cleared, so a test
    // can hold a logout half done.
    std::function<QCoro::Task<>()> onLogout;
    // The version check: the limits (none by default), the verdict, and the dialog's answer.
    std::optional<net::VersionLimits> limits;
    net::GrpcInitErrorType verdict = net::GrpcInitErrorType::compatible;
    bool dialogProceeds = true;
    int dialogs = 0;
};

// The interfaces of the manager client over one AppState.
class FakeApp : public net::TokenStore,
                public net::ConnectionMemory,
                public net::ManagerConfigLoader,
                public net::VersionGate,
                public net::LogoutHandler,
                public net::MfaGatePresenter,
                public net::ErrorToast,
                public net::LanguageInfo {
public:
    explicit FakeApp(AppState& app) : app_(app) {}

    QString accessToken() const override { return app_.accessToken; }
    QString refreshToken() const override { return app_.refreshToken; }
    void updateTokens(const QString& a, const QString& r) override {
        app_.accessToken = a;
        app_.refreshToken = r;
    }
    // The contains check keeps three answers apart: value() alone gives false for an unknown host,
    // which would read as a remembered plaintext choice.
    std::optional<bool> useTls(const QString& host) const override {
        if (!app_.tls.contains(host)) return std::nullopt;
        return app_.tls.value(host);
    }
    void setUseTls(const QString& host, bool useTls) override { app_.tls[host] = useTls; }
    QString lastConnection() const override { return app_.lastConnection; }
    QCoro::Task<> load(QString) override {
        ++app_.configLoads;
        co_return;
    }
    QString appVersion() const override { return QStringLiteral("1.2.0"); }
    std::optional<net::VersionLimits> limits() const override { return app_.limits; }
    net::GrpcInitErrorType verdict(const QString&, const net::VersionLimits&) const override { return app_.verdict; }
    QCoro::Task<bool> logout(QString, QString) override {
        ++app_.logouts;
        if (app_.onLogout) co_await app_.onLogout();
        app_.accessToken.clear();
        app_.refreshToken.clear();
        co_return true;
    }
    bool present(const QString& code) override {
        app_.mfaCodes << code;
        return true;
    }
    void show(const QString& text) override { app_.toasts << text; }
    QString setting() const override { return QStringLiteral("en"); }
    bool appIsChinese() const override { return false; }
    QString deviceLanguage() const override { return QStringLiteral("en"); }
    // Returns the key itself, so a test can compare keys and does not depend on any wording.
    QString translate(const QString& key) const override { return key; }

private:
    AppState& app_;
};

class FakeVersionDialog : public net::VersionDialog {
public:
    explicit FakeVersionDialog(AppState& app) : app_(app) {}
    // Answers at once from dialogProceeds and never runs the callback it is given.
    QCoro::Task<bool> show(std::function<void()>, net::GrpcInitErrorType) override {
        ++app_.dialogs;
        co_return app_.dialogProceeds;
    }

private:
    AppState& app_;
};

// Every collaborator of the client over `fake`; the version dialog `dialog` (a stand-in when null).
inline net::NetServices servicesOver(FakeApp& fake, net::VersionDialog* dialog) {
    // Holds plain pointers and owns nothing, so `fake` and `dialog` must outlive every client
    // built from it.
    net::NetServices s;
    s.tokens = &fake;
    s.connections = &fake;
    s.configLoader = &fake;
    s.versionGate = &fake;
    s.language = &fake;
    s.logout = &fake;
    s.mfaGate = &fake;
    s.toast = &fake;
    s.versionDialog = dialog;
    return s;
}

class NetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        net::GrpcErrorMessage::resetCheckNetworkThrottle();
        // startTlsManager leaves its CA installed for the whole process; clearing it keeps one
        // test's trust out of the next.
        net::GrpcChannelFactory::setRootCertificates({});

        client = std::make_unique<net::GrpcClient>(servicesOver(fake, &dialog));
        net::TokenRefreshInterceptor::instance().setClient(client.get());
        net::TokenRefreshInterceptor::instance().reset();
        net::ConnectionErrorInterceptor::instance().setClient(client.get());
        net::ConnectionErrorInterceptor::instance().reset();
    }

    void TearDown() override {
        // A "check network" toast still queued reaches this test's app, not the next one's.
        QCoreApplication::processEvents();
        // Without a live channel there is nothing to shut down. waitError also absorbs an
        // exception from the shutdown, which would otherwise leave waitFor waiting forever; the
        // error is dropped on purpose.
        if (client && client->liveChannel())
            waitError(client->shutdown(QStringLiteral("test"), std::chrono::milliseconds(500)));
        client.reset();
    }

    // A started plaintext manager.
    std::unique_ptr<FakeManager> startManager() {
        auto m = std::make_unique<FakeManager>();
        EXPECT_TRUE(m->start());
        return m;
    }

    // A started TLS manager whose CA the client trusts.
    std::unique_ptr<FakeManager> startTlsManager() {
        // Made once per process, so all TLS managers share one CA and starting a second one does
        // not undo the trust in the first.
        static const fake::TestPki pki = fake::TestPki::make();
        FakeManager::Options o;
        o.tls = true;
        o.certPem = pki.certPem;
        o.keyPem = pki.keyPem;
        auto m = std::make_unique<FakeManager>(o);
        EXPECT_TRUE(m->start());
        // Replaces the process-wide roots, so a test that wants another CA must set it after this
        // call, and a join must come after both.
        net::GrpcChannelFactory::setRootCertificates(QByteArray::fromStdString(pki.caPem));
        return m;
    }

    // Blocks until the join ends while the event loop keeps running. The version check stays off
    // unless a test asks for it.
    net::GrpcInitErrorType join(const FakeManager& m, bool checkVersion = false) {
        return QCoro::waitFor(client->initializeGrpcFromAddress(QString::fromStdString(m.address()), checkVersion));
    }

    static void pump(int ms) {
        // The condition is never true, so this runs the event loop for the full time, letting
        // timers and suspended coroutines go on.
        dorotest::pumpUntil([] { return false; }, ms);
    }

    // The order of these members matters: `fake` and `dialog` refer to `app`, and the client
    // points at both. Destruction runs in reverse, so the client goes first.
    AppState app;
    FakeApp fake{app};
    FakeVersionDialog dialog{app};
    std::unique_ptr<net::GrpcClient> client;
};

// The error a task ends with, if any. (QCoro::waitFor never returns from a task that throws.)
template <class T>
std::optional<net::NetError> waitError(QCoro::Task<T> task) {
    // The exception is caught inside the wrapping coroutine, so waitFor sees a task that ends
    // normally. The task is a by-value parameter and so lives in the coroutine's own frame; its
    // result is discarded, which lets T be void as well.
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

// The marker tells a missing key from one sent with an empty value.
inline std::string metadataValue(const FakeManager::Call& call, const std::string& key) {
    auto it = call.metadata.find(key);
    return it == call.metadata.end() ? std::string("<absent>") : it->second;
}

}  // namespace nettest
