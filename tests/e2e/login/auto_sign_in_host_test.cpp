// The real host and app module against the demo manager: where the splash leaves a stored session.
#include "demo_account.h"
#include "fake_manager.h"

#include "shared/common/storage/kv_store.h"

#include "host/host_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

using fake::FakeManager;

template <typename Pred>
bool eventually(Pred done) {
    for (int i = 0; i < 3000 && !done(); ++i) QTest::qWait(5);
    return done();
}

// The app's store as the previous run left it: the last manager and, when given, a session.
void storeSession(const QString& manager, const QString& accessToken) {
    QCoreApplication::setApplicationName(QStringLiteral("doro"));
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    doro::KvStore store;
    ASSERT_TRUE(QCoro::waitFor(store.open(doro::KvStore::defaultDirectory())));
    store.write(QStringLiteral("last_connection"), manager);
    if (!accessToken.isEmpty()) {
        store.write(QStringLiteral("accessToken"), accessToken);
        store.write(QStringLiteral("refreshToken"), QStringLiteral("stored-refresh"));
    }
    QCoro::waitFor(store.flush());
}

class AutoSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager.start());
        manager.installDemoAccount();
    }

    // Starts the host and waits for the page `id`; false when another route or nothing came.
    bool reaches(const QString& id) {
        window = std::make_unique<host::HostWindow>(
            engine::EngineProject::fromProgramDir(qEnvironmentVariable("DORO_OUT_DIR"), {}));
        if (!window->create("doro", QPoint(10, 10), QSize(384, 732))) return false;
        return eventually([&] { return window->findChild<QWidget*>(id) != nullptr; });
    }

    FakeManager manager;
    std::unique_ptr<host::HostWindow> window;
};

TEST_F(AutoSignIn, AValidStoredSessionOpensHome) {
    storeSession(QString::fromStdString(manager.address()), FakeManager::kDemoAccessToken);
    ASSERT_TRUE(reaches(QStringLiteral("page.home")));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("page.splash")), nullptr);
    EXPECT_GE(manager.callCount("UserGet"), 1);
}

TEST_F(AutoSignIn, AnExpiredSessionEndsOnSignIn) {
    storeSession(QString::fromStdString(manager.address()), QStringLiteral("expired-access"));
    ASSERT_TRUE(reaches(QStringLiteral("page.login")));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("page.home")), nullptr);
    EXPECT_GE(manager.callCount("UserGet"), 1);
}

TEST_F(AutoSignIn, WithoutASessionSignInFollowsTheSplash) {
    storeSession(QString::fromStdString(manager.address()), QString());
    ASSERT_TRUE(reaches(QStringLiteral("page.login")));
    EXPECT_EQ(manager.callCount("UserGet"), 0);
}

}  // namespace
