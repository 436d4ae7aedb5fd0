/*
 * Tests where the network layer gets its collaborators from: the token and connection memory
 * backed by the app's store, and the NetServices set built from a kit::Deps registry. The store
 * test writes through one side and reads through the other, so both have to use the same data. The
 * registry tests leave registrations out: a missing required one has to raise kit::DepsError, a
 * missing optional one is filled by a fallback that refuses. A single TestServices object is
 * registered under the required interfaces.
 */
#include "../storage/storage_fixture.h"

#include "shared/net/net_services.h"
#include "shared/net/net_services_app.h"
#include "test_services.h"

#include "shared/common/manager/connection_history_manager.h"
#include "shared/common/storage/user_login_storage.h"

#include "kit/deps.h"

#include <QStringList>

namespace {

using NetStoreServices = doro::test::StorageFixture;

TEST_F(NetStoreServices, ReadAndWriteTheAppStore) {
    net::StoredTokens tokens;
    net::StoredConnections connections{*store};
    EXPECT_EQ(tokens.accessToken(), "");
    doro::UserLoginStorage::setAccessToken("a-1");
    doro::UserLoginStorage::setRefreshToken("r-1");
    // The adapter existed and was read before the token was written, so it has to ask the store on
    // each call and not keep an earlier answer.
    EXPECT_EQ(tokens.accessToken(), "a-1");
    EXPECT_EQ(tokens.refreshToken(), "r-1");
    tokens.updateTokens("a-2", "r-2");
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), "a-2");
    EXPECT_EQ(doro::UserLoginStorage::getRefreshToken(), "r-2");

    // An unknown host yields no value instead of false, which keeps "never decided" apart from
    // "TLS turned off".
    EXPECT_FALSE(connections.useTls("manager.example.com").has_value());
    connections.setUseTls("manager.example.com", true);
    // A manager built afresh on the same store sees the setting, so it was written to the store
    // and not just held by the adapter.
    EXPECT_EQ(doro::ConnectionHistoryManager(*store).getUseTls("manager.example.com"), true);
    EXPECT_EQ(connections.useTls("manager.example.com"), true);

    // With an empty history the default manager host is returned, not an empty string.
    EXPECT_EQ(connections.lastConnection(), doro::ConnectionHistoryManager::defaultManagerHost());
    doro::ConnectionHistoryManager(*store).addLastConnection("10.0.0.1:9000");
    EXPECT_EQ(connections.lastConnection(), "10.0.0.1:9000");
}

// Each required collaborator, when missing, stops the set at once and is named in the log.
TEST(NetServicesRegistry, AMissingRequiredRegistrationFailsAndIsNamed) {
    struct Capture {
        QStringList lines;
    } capture;
    kit::setLogSink([&capture](kit::LogLevel level, const QString&, const QString& message) {
        // Only errors are kept, so messages of lower levels cannot disturb the count of one below.
        if (level == kit::LogLevel::Error) capture.lines << message;
    });
    // The order has to match the numbers in the conditions below: index 3 leaves out VersionGate
    // and then expects "net::VersionGate" in the error.
    const QStringList required{"net::TokenStore", "net::ConnectionMemory", "net::ManagerConfigLoader",
                               "net::VersionGate", "net::LanguageInfo"};
    for (int missing = 0; missing < required.size(); ++missing) {
        kit::Deps deps;
        auto services = std::make_shared<nettest::TestServices>();
        if (missing != 0) deps.put<net::TokenStore>(services);
        if (missing != 1) deps.put<net::ConnectionMemory>(services);
        if (missing != 2) deps.put<net::ManagerConfigLoader>(services);
        if (missing != 3) deps.put<net::VersionGate>(services);
        if (missing != 4) deps.put<net::LanguageInfo>(services);
        capture.lines.clear();
        try {
            net::NetServices::requireRegistrations(deps);
            // Reached only when nothing was thrown; the handler below is the expected way out.
            ADD_FAILURE() << "no error for a missing " << required[missing].toStdString();
        } catch (const kit::DepsError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(required[missing])) << e.what();
        }
        // Checked before fromRegistry runs, so whatever that call logs is not counted. ASSERT
        // guards the access to the first line.
        ASSERT_EQ(capture.lines.size(), 1);
        EXPECT_EQ(capture.lines[0], "Required registration missing: " + required[missing]);
        EXPECT_THROW(net::NetServices::fromRegistry(deps), kit::DepsError);
    }
    // A set put together by hand is checked the same way.
    nettest::TestServices app;
    net::NetServices partial = app.services();
    // The set holds plain pointers, so clearing one leaves app and the other members as they were.
    partial.versionGate = nullptr;
    try {
        partial.requireComplete();
        ADD_FAILURE() << "no error for a missing version gate";
    } catch (const kit::DepsError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("net::VersionGate")) << e.what();
    }
    EXPECT_NO_THROW(app.services().requireComplete());
    // Takes out the sink, whose lambda refers to the local capture and would dangle once this
    // scope ends.
    kit::setLogSink(nullptr);
}

// Without a registered logout handler, MFA gate presenter, error toast or version dialog the set
// holds stand-ins that refuse: no logout reported as done, no gate shown, no blocking verdict let
// through.
TEST(NetServicesRegistry, OptionalCollaboratorsFailClosed) {
    kit::Deps deps;
    auto services = std::make_shared<nettest::TestServices>();
    deps.put<net::TokenStore>(services);
    deps.put<net::ConnectionMemory>(services);
    deps.put<net::ManagerConfigLoader>(services);
    deps.put<net::VersionGate>(services);
    deps.put<net::LanguageInfo>(services);
    const net::NetServices set = net::NetServices::fromRegistry(deps);
    EXPECT_EQ(set.tokens, services.get());
    // ASSERT, because the next lines call through these pointers.
    ASSERT_TRUE(set.logout && set.mfaGate && set.toast && set.versionDialog);
    EXPECT_FALSE(QCoro::waitFor(set.logout->logout("tokenExpired", "tokenExpired")));
    EXPECT_FALSE(set.mfaGate->present("shared.auth.mfa.needed"));
    // The answer tells whether the client may go on. Without a dialog the blocking verdicts
    // forceUpdate and incompatible give false, while hasNewVersion is only a notice and gives
    // true.
    EXPECT_FALSE(QCoro::waitFor(set.versionDialog->show({}, net::GrpcInitErrorType::forceUpdate)));
    EXPECT_FALSE(QCoro::waitFor(set.versionDialog->show({}, net::GrpcInitErrorType::incompatible)));
    EXPECT_TRUE(QCoro::waitFor(set.versionDialog->show({}, net::GrpcInitErrorType::hasNewVersion)));

    // A registered one is taken as it is.
    deps.put<net::ErrorToast>(services);
    // The set is built again because the earlier one was put together before the toast was
    // registered.
    EXPECT_EQ(net::NetServices::fromRegistry(deps).toast, services.get());
}

}  // namespace
