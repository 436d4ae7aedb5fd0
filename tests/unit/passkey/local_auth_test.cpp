/*
 * Sends user verification from the app side of a messenger hub through the plug-in on the native
 * side to a backend, and checks the outcome that comes back. A scripted backend covers the mapping
 * of results; the other tests use the real backend without a system bus, and no plug-in at all.
 * Each case has its own hub, declared before the objects that use it so that it outlives them.
 */
#include "plugins/local_auth/local_auth_plugin.h"
#include "shared/modules/passkey/channel_user_verifier.h"

#include "engine/binary_messenger.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

using doro::ChannelUserVerifier;
using doro::UserVerifier;
using local_auth::LocalAuthBackend;

namespace {

// Answers at once, inside the call, with one fixed result, and keeps the reason it was given.
class ScriptedBackend : public LocalAuthBackend {
public:
    explicit ScriptedBackend(Result r) : result(r) {}
    Result result;
    QString reason;
    // Denied still counts as able to verify: the person can be asked, and the answer is no.
    void canVerify(std::function<void(bool)> done) override { done(result != Result::unavailable); }
    void verify(const QString& r, std::function<void(Result)> done) override {
        reason = r;
        done(result);
    }
};

TEST(LocalAuth, TheChannelCarriesEachOutcomeToTheAuthenticator) {
    struct Row {
        LocalAuthBackend::Result backend;
        bool canVerify;
        UserVerifier::Outcome outcome;
    };
    // The app side sees a denial as cancelled. In the last row verify is called although canVerify
    // said false, and must still answer.
    const Row rows[] = {
        {LocalAuthBackend::Result::verified, true, UserVerifier::Outcome::verified},
        {LocalAuthBackend::Result::denied, true, UserVerifier::Outcome::cancelled},
        {LocalAuthBackend::Result::unavailable, false, UserVerifier::Outcome::unavailable},
    };
    for (const Row& r : rows) {
        engine::MessengerHub hub;
        auto backend = std::make_unique<ScriptedBackend>(r.backend);
        // Taken before the move empties the unique_ptr; usable while the plug-in keeps the
        // backend.
        ScriptedBackend* seen = backend.get();
        local_auth::LocalAuthPlugin plugin(hub.nativeSide(), std::move(backend));
        ChannelUserVerifier verifier(hub.appSide());
        EXPECT_EQ(QCoro::waitFor(verifier.canVerify()), r.canVerify);
        EXPECT_EQ(QCoro::waitFor(verifier.verify(QStringLiteral("Verify to Bind Passkey"), QStringLiteral("t"))),
                  r.outcome);
        EXPECT_EQ(seen->reason, QStringLiteral("Verify to Bind Passkey"));
    }
}

TEST(LocalAuth, WithoutPolkitNothingCanVerify) {
    // This test's system bus does not exist.
    engine::MessengerHub hub;
    local_auth::LocalAuthPlugin plugin(hub.nativeSide(), local_auth::makeLocalAuthBackend(nullptr));
    ChannelUserVerifier verifier(hub.appSide());
    EXPECT_FALSE(QCoro::waitFor(verifier.canVerify()));
    EXPECT_EQ(QCoro::waitFor(verifier.verify(QStringLiteral("r"), QStringLiteral("t"))),
              UserVerifier::Outcome::unavailable);
}

TEST(LocalAuth, WithoutThePlugInNothingCanVerify) {
    engine::MessengerHub hub;
    ChannelUserVerifier verifier(hub.appSide());
    // No handler is registered on the native side, and the verifier has to turn that into a plain
    // false rather than an exception or an endless wait.
    EXPECT_FALSE(QCoro::waitFor(verifier.canVerify()));
    EXPECT_EQ(QCoro::waitFor(verifier.verify(QStringLiteral("r"), QStringLiteral("t"))),
              UserVerifier::Outcome::unavailable);
}

}  // namespace
