// The start-up's store step never waits for the secure store: the container opens, the step
// returns, and readers of the session await the tokens instead.
#include "doro/main/startup_steps.h"
#include "pump.h"

#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/secure_store.h"
#include "shared/common/storage/token_store.h"
#include "shared/common/storage/user_login_storage.h"

#include "kit/async.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

// A secure store that does not answer until the test opens its gate; then it holds a session.
class SilentSecureStore : public doro::SecureStore {
public:
    explicit SilentSecureStore(kit::Completer<> gate) : gate_(std::move(gate)) {}
    QCoro::Task<Result> read(const QString& key) override {
        kit::Completer<> gate = gate_;
        co_await gate;
        co_return Result{Status::ok, QStringLiteral("secure-") + key, {}, {}};
    }
    QCoro::Task<Result> write(const QString&, const QString&) override { co_return Result{Status::ok, {}, {}, {}}; }
    QCoro::Task<Result> remove(const QString&) override { co_return Result{Status::ok, {}, {}, {}}; }

private:
    kit::Completer<> gate_;
};

void turnLoop() { dorotest::settle(5); }

TEST(StartupStore, TheStepEndsWhileTheSecureStoreIsSilentAndTheSessionAwaitsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    kit::Completer<> gate;
    bool stepDone = false;
    auto step = [&]() -> QCoro::Task<> {
        co_await doro::openKeyValueStore(dir.path(), std::make_unique<SilentSecureStore>(gate));
        stepDone = true;
    };
    QCoro::waitFor(step());
    EXPECT_TRUE(stepDone);
    EXPECT_TRUE(doro::KvStore::instance().isOpen());
    EXPECT_FALSE(doro::TokenStore::instance().isOpen());

    bool ready = false;
    auto session = [&]() -> QCoro::Task<> {
        co_await doro::UserLoginStorage::secureTokensReady();
        ready = true;
    };
    kit::spawn(session());
    turnLoop();
    EXPECT_FALSE(ready) << "the session must wait for the secure store";

    gate.complete();
    QCoro::waitFor(doro::UserLoginStorage::secureTokensReady());
    turnLoop();
    EXPECT_TRUE(ready);
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), QStringLiteral("secure-accessToken"));
    EXPECT_EQ(doro::UserLoginStorage::getRefreshToken(), QStringLiteral("secure-refreshToken"));
}

}  // namespace
