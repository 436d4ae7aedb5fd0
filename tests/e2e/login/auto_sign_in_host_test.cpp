// The real host and app module against the demo manager (its own process: the app module holds
// the protocol's descriptors): where the splash leaves a stored session.
#include "shared/common/storage/kv_store.h"

#include "host/host_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// The demo manager's access token of a password session.
const QString kDemoAccessToken = QStringLiteral(
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJkZW1vLWFjY291bnQiLCJjcmVkZW50aWFsX3R5cGUiOiJwYXNzd29yZCJ9."
    "ZGVtby1zaWduYXR1cmU");

template <typename Pred>
bool eventually(Pred done) {
    for (int i = 0; i < 3000 && !done(); ++i) QTest::qWait(5);
    return done();
}

// The app's store as the previous run left it: the last manager and, when given, a session.
void storeSession(const QString& manager, const QString& accessToken) {
    QCoreApplication::setApplicationName(QStringLiteral("doro"));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir(data).removeRecursively();
    // The start-up's container folder.
    doro::KvStore store;
    ASSERT_TRUE(QCoro::waitFor(store.open(data + QStringLiteral("/kv_store"))));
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
        manager.setProgram(qEnvironmentVariable("DORO_FAKE_MANAGER"));
        manager.setArguments({QStringLiteral("--demo")});
        manager.start();
        ASSERT_TRUE(manager.waitForStarted(10000));
        ASSERT_TRUE(eventually([&] {
            output += QString::fromUtf8(manager.readAllStandardOutput());
            return output.contains(QLatin1Char('\n'));
        }));
        const auto match = QRegularExpression(QStringLiteral("listening on (\\S+)")).match(output);
        ASSERT_TRUE(match.hasMatch()) << output.toStdString();
        address = match.captured(1);
    }
    void TearDown() override {
        window.reset();
        manager.terminate();
        manager.waitForFinished(5000);
    }

    // Starts the host and waits for the page `id`; false when another route or nothing came.
    bool reaches(const QString& id) {
        window = std::make_unique<host::HostWindow>(
            engine::EngineProject::fromProgramDir(qEnvironmentVariable("DORO_OUT_DIR"), {}));
        if (!window->create("doro", QPoint(10, 10), QSize(384, 732))) return false;
        return eventually([&] { return window->findChild<QWidget*>(id) != nullptr; });
    }

    QProcess manager;
    QString output;
    QString address;
    std::unique_ptr<host::HostWindow> window;
};

TEST_F(AutoSignIn, AValidStoredSessionOpensHome) {
    storeSession(address, kDemoAccessToken);
    ASSERT_TRUE(reaches(QStringLiteral("page.home")));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("page.splash")), nullptr);
}

TEST_F(AutoSignIn, AnExpiredSessionEndsOnSignIn) {
    storeSession(address, QStringLiteral("expired-access"));
    ASSERT_TRUE(reaches(QStringLiteral("page.login")));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("page.home")), nullptr);
}

TEST_F(AutoSignIn, WithoutASessionSignInFollowsTheSplash) {
    storeSession(address, QString());
    ASSERT_TRUE(reaches(QStringLiteral("page.login")));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("page.home")), nullptr);
}

}  // namespace
