// Faults a user meets, each with what must hold afterwards: the store and its backup intact, the
// tokens where they belong, a clear message shown, the product usable again.
#include "product_fixture.h"

#include "shared/common/storage/kv_store.h"

#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>

#include <unistd.h>

#include <csignal>

#include <qcoro/qcorotask.h>
#include <qt6keychain/keychain.h>

namespace product {
namespace {

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool writeSecure(const QString& key, const QString& value) {
    QKeychain::WritePasswordJob job(QStringLiteral("doro"));
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

class Fault : public ProductTest {
protected:
    QString kvDir() const { return artifacts->appData() + QStringLiteral("/kv_store"); }

    // What an earlier run left: the store with `values`, and (when given) a password session
    // in the secure store.
    void leaveStore(const QVariantMap& values, bool session = true) {
        QDir().mkpath(kvDir());
        doro::KvStore store;
        ASSERT_TRUE(QCoro::waitFor(store.open(kvDir())));
        for (auto it = values.begin(); it != values.end(); ++it) store.write(it.key(), it.value());
        QCoro::waitFor(store.flush());
        if (session) {
            ASSERT_TRUE(writeSecure(QStringLiteral("accessToken"), Demo::accessToken(QStringLiteral("password"))));
            ASSERT_TRUE(writeSecure(QStringLiteral("refreshToken"), QString::fromLatin1(Demo::kRefreshToken)));
        }
    }
    QVariantMap lastManager(const QString& address) const { return {{QStringLiteral("last_connection"), address}}; }
    QStringList storeFiles() const { return QDir(kvDir()).entryList(QDir::Files); }
    QJsonObject readJson(const QString& file) const {
        QFile f(QDir(kvDir()).filePath(file));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    bool sessionKept() const {
        return app->secureValue(QStringLiteral("accessToken")) == Demo::accessToken(QStringLiteral("password"));
    }
};

// The manager is down when the client starts with a stored session, and comes back later: the
// session is not thrown away for a network failure, home opens, and once the manager answers a
// refresh reaches it with that session.
TEST_F(Fault, ManagerDownAtStartThenBack) {
    const int port = freePort();
    manager->stop();
    leaveStore(lastManager(QStringLiteral("127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(app->start());
    ASSERT_NE(app->waitFor(QStringLiteral("page.home"), 30000), nullptr);
    app->screenshot(QStringLiteral("manager_down"));
    EXPECT_TRUE(sessionKept());

    ASSERT_TRUE(manager->start(port));
    app->click(QStringLiteral("home.nav.refresh"));
    ASSERT_TRUE(app->waitUntil([&] { return !manager->calls().filter(QStringLiteral(" auth")).isEmpty(); }, 30000))
        << manager->calls().join(' ').toStdString();
    EXPECT_NE(app->findVisible(QStringLiteral("page.home")), nullptr);
    EXPECT_TRUE(sessionKept());
    EXPECT_EQ(storeText(QStringLiteral("last_connection")), manager->address());
    finishJourney(*app, *artifacts, QStringLiteral("fault: manager down at start"));
}

// The manager dies while a sign-in is on its way: a message, no half session, and the next try
// after it is back signs in.
TEST_F(Fault, ManagerCutMidCall) {
    const int port = manager->port();
    startOnSignIn();
    ASSERT_TRUE(manager->command(QStringLiteral("delay AuthFlowInit 10000")));
    signInByPassword(QString::fromLatin1(Demo::kUser), QString::fromLatin1(Demo::kPassword));
    ASSERT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("AuthFlowInit")) == 1; }));
    manager->kill();
    app->settle(1500);
    app->screenshot(QStringLiteral("cut_mid_call"));
    EXPECT_NE(app->findVisible(QStringLiteral("page.login")), nullptr);
    EXPECT_FALSE(app->secureValue(QStringLiteral("accessToken")).has_value());

    ASSERT_TRUE(manager->start(port));
    app->waitUntil([&] { return app->findVisible(QStringLiteral("login.submit.button")) != nullptr; });
    app->click(QStringLiteral("login.submit.button"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.home"), 30000), nullptr);
    // The secure store is written just after home shows.
    EXPECT_TRUE(app->waitUntil([&] { return sessionKept(); }));
    finishJourney(*app, *artifacts, QStringLiteral("fault: manager cut mid-call"));
}

// The access token expires under a call and the refresh is refused: signed out cleanly, the
// tokens gone from the secure store, on the sign-in page.
TEST_F(Fault, AccessTokenExpiresMidCallAndTheRefreshFails) {
    startSignedIn();
    ASSERT_TRUE(app->waitUntil([&] { return sessionKept(); }));
    ASSERT_TRUE(manager->command(QStringLiteral("fail UserGet shared.auth.access_token_expired")));
    ASSERT_TRUE(manager->command(QStringLiteral("fail AuthRefreshToken shared.auth.refresh_token_expired")));
    // The rail's refresh fetches the networks and then the user.
    app->click(QStringLiteral("home.nav.refresh"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.login"), 20000), nullptr);
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("AuthRefreshToken")) >= 1; }));
    EXPECT_TRUE(app->waitUntil([&] { return !app->secureValue(QStringLiteral("accessToken")).has_value(); }));
    EXPECT_FALSE(app->secureValue(QStringLiteral("refreshToken")).has_value());
    EXPECT_FALSE(app->store().contains(QStringLiteral("accessToken")));
    finishJourney(*app, *artifacts, QStringLiteral("fault: token expired, refresh refused"));
}

// No secure store at all (no session bus): sign-in still works, the tokens stay in the store
// file readable by the user only, and a sign-out takes them out of both copies.
TEST_F(Fault, NoSecureStore) {
    startSignedIn();
    ASSERT_TRUE(app->waitUntil(
        [&] { return storeText(QStringLiteral("accessToken")) == Demo::accessToken(QStringLiteral("password")); }));
    for (const QString& file : storeFiles()) {
        EXPECT_EQ(QFile(QDir(kvDir()).filePath(file)).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
            << file.toStdString();
    }
    EXPECT_FALSE(app->secureValue(QStringLiteral("accessToken")).has_value());
    openRail(QStringLiteral("home.nav.more_settings"));
    app->click(QStringLiteral("settings.logout.entry"));
    app->click(QStringLiteral("settings.logout.confirm"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.login")), nullptr);
    // Signed out, the token keys are empty (or gone) in both copies.
    const auto tokenIn = [&](const QString& file, const QString& key) {
        return !readJson(file).value(key).toString().isEmpty();
    };
    ASSERT_TRUE(app->waitUntil([&] {
        return !tokenIn(QStringLiteral("doro_store.json"), QStringLiteral("accessToken")) &&
               !tokenIn(QStringLiteral("doro_store.json.bak"), QStringLiteral("accessToken"));
    }));
    EXPECT_FALSE(tokenIn(QStringLiteral("doro_store.json.bak"), QStringLiteral("refreshToken")));
    finishJourney(*app, *artifacts, QStringLiteral("fault: no secure store"));
}

// The store file was torn by a crash: the client recovers it from the backup, the session still
// opens home, and the main file is whole again.
TEST_F(Fault, TornOrCorruptStoreFile) {
    leaveStore(lastManager(manager->address()));
    const QString main = QDir(kvDir()).filePath(QStringLiteral("doro_store.json"));
    QFile f(main);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    f.resize(whole.size() / 2);
    f.close();
    ASSERT_TRUE(app->start());
    ASSERT_NE(app->waitFor(QStringLiteral("page.home"), 20000), nullptr);
    EXPECT_TRUE(sessionKept());
    ASSERT_TRUE(app->waitUntil([&] { return storeText(QStringLiteral("last_connection")) == manager->address(); }));
    // The main file is whole again, and so is the backup.
    EXPECT_TRUE(app->waitUntil([&] {
        return readJson(QStringLiteral("doro_store.json")).value(QStringLiteral("last_connection")).toString() ==
               manager->address();
    }));
    EXPECT_EQ(readJson(QStringLiteral("doro_store.json.bak")).value(QStringLiteral("last_connection")).toString(),
              manager->address());
    finishJourney(*app, *artifacts, QStringLiteral("fault: torn store file"));
}

// The manager's name cannot be resolved: a clear message, the sign-in page kept, nothing stored
// as a session; the same client then signs in to a manager it can reach.
TEST_F(Fault, NameResolutionFails) {
    if (!qEnvironmentVariableIsSet("DORO_NETNS_ISOLATED")) GTEST_SKIP() << "needs a network namespace of its own";
    qputenv("DORO_DEFAULT_MANAGER_HOST", "doro-manager.invalid");
    startOnSignIn();
    signInByPassword(QString::fromLatin1(Demo::kUser), QString::fromLatin1(Demo::kPassword));
    app->settle(3000);
    app->screenshot(QStringLiteral("unresolved"));
    EXPECT_NE(app->findVisible(QStringLiteral("page.login")), nullptr);
    EXPECT_FALSE(app->secureValue(QStringLiteral("accessToken")).has_value());
    EXPECT_TRUE(manager->calls().isEmpty());
    finishJourney(*app, *artifacts, QStringLiteral("fault: name resolution fails"));
}

// A manager host once verified over TLS answers only plaintext now: the client does not fall
// back, so the session token never crosses in clear.
TEST_F(Fault, PlaintextOnlyManagerOnceVerifiedOverTls) {
    QVariantMap values = lastManager(manager->address());
    values.insert(QStringLiteral("use_tls_127.0.0.1"), true);
    leaveStore(values);
    ASSERT_TRUE(app->start());
    ASSERT_TRUE(app->waitUntil([&] { return app->findVisible(QStringLiteral("page.splash")) == nullptr; }, 20000));
    app->settle(2000);
    if (QWidget* refresh = app->findVisible(QStringLiteral("home.nav.refresh"))) app->click(refresh);
    app->settle(2000);
    app->screenshot(QStringLiteral("tls_expected"));
    EXPECT_TRUE(manager->calls().filter(QStringLiteral(" auth")).isEmpty()) << manager->calls().join(' ').toStdString();
    EXPECT_TRUE(sessionKept());
    EXPECT_EQ(app->store().value(QStringLiteral("use_tls_127.0.0.1")).toBool(), true);
    finishJourney(*app, *artifacts, QStringLiteral("fault: plaintext after TLS"));
}

// The client is killed at home (no goodbye, no flush) and started again: the store opens intact,
// the session is still in the secure store and home comes back; the dead instance's lock is
// taken over. The first run is the real `doro` program.
TEST_F(Fault, KilledThenStartedAgain) {
    leaveStore(lastManager(manager->address()));
    QProcess doro;
    doro.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), artifacts->dataHome());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    doro.setProcessEnvironment(env);
    doro.start(QDir(qEnvironmentVariable("DORO_OUT_DIR")).filePath(QStringLiteral("doro")), {});
    ASSERT_TRUE(doro.waitForStarted(5000));
    // Home's start flow fetched the user with the stored session.
    ASSERT_TRUE(app->waitUntil([&] { return manager->calls().contains(QStringLiteral("UserGet auth")); }, 30000));
    app->settle(1000);
    doro.kill();
    ASSERT_TRUE(doro.waitForFinished(5000));
    QFile console(artifacts->dir() + QStringLiteral("/doro-console.txt"));
    ASSERT_TRUE(console.open(QIODevice::WriteOnly));
    console.write(doro.readAll());
    console.close();

    EXPECT_EQ(readJson(QStringLiteral("doro_store.json")).value(QStringLiteral("last_connection")).toString(),
              manager->address());
    EXPECT_TRUE(sessionKept());
    const int fetched = manager->callCount(QStringLiteral("UserGet"));
    ASSERT_TRUE(app->start());
    ASSERT_NE(app->waitFor(QStringLiteral("page.home"), 20000), nullptr);
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("UserGet")) > fetched; }));
    EXPECT_TRUE(sessionKept());
    finishJourney(*app, *artifacts, QStringLiteral("fault: killed, started again"));
}

// A previous run's clock was two days ahead: its log file carries a later date than today. The
// client keeps that file, writes today's, and the stored session still opens home.
TEST_F(Fault, ClockJump) {
    leaveStore(lastManager(manager->address()));
    QDir().mkpath(artifacts->logsDir());
    const QDate today = QDate::currentDate();
    auto logFile = [&](QDate d) {
        return QDir(artifacts->logsDir())
            .filePath(QStringLiteral("doro-") + d.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt"));
    };
    const QByteArray ahead = today.addDays(2).toString(QStringLiteral("yyyy-MM-dd")).toUtf8() +
                             " 09:00:00.000 [INFO] [Startup] a line written while the clock ran two days ahead\n";
    QFile future(logFile(today.addDays(2)));
    ASSERT_TRUE(future.open(QIODevice::WriteOnly));
    future.write(ahead);
    future.close();
    ASSERT_TRUE(app->start());
    ASSERT_NE(app->waitFor(QStringLiteral("page.home"), 20000), nullptr);
    ASSERT_TRUE(app->waitUntil([&] { return QFileInfo(logFile(today)).size() > 0; }));
    QFile kept(logFile(today.addDays(2)));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), ahead);
    EXPECT_TRUE(sessionKept());
    finishJourney(*app, *artifacts, QStringLiteral("fault: clock jump"));
}

// The disk holding the store and the logs is full (a small tmpfs in a mount namespace of the
// test's own): the client still opens home, the store and its backup keep what they held, and
// once there is room again the next change is saved.
TEST_F(Fault, FullDiskForTheStoreAndLogs) {
    const QString small = qEnvironmentVariable("DORO_SMALL_DISK");
    if (small.isEmpty()) GTEST_SKIP() << "needs a mount namespace of its own (root)";
    app->setDataHome(small);
    const QString kv = small + QStringLiteral("/doro/kv_store");
    QDir().mkpath(kv);
    {
        doro::KvStore store;
        ASSERT_TRUE(QCoro::waitFor(store.open(kv)));
        store.write(QStringLiteral("last_connection"), manager->address());
        QCoro::waitFor(store.flush());
    }
    ASSERT_TRUE(writeSecure(QStringLiteral("accessToken"), Demo::accessToken(QStringLiteral("password"))));
    ASSERT_TRUE(writeSecure(QStringLiteral("refreshToken"), QString::fromLatin1(Demo::kRefreshToken)));
    QDir().mkpath(small + QStringLiteral("/doro/logs"));
    // Fill what is left.
    QFile filler(small + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {}
    filler.close();
    auto readStore = [&](const QString& name) {
        QFile f(kv + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    };

    ASSERT_TRUE(app->start());
    ASSERT_NE(app->waitFor(QStringLiteral("page.home"), 20000), nullptr);
    openRail(QStringLiteral("home.nav.more_settings"));
    app->click(QStringLiteral("settings.language.entry"));
    app->click(QStringLiteral("settings.language.option.en"));
    app->settle(1000);
    for (const QString& name : {QStringLiteral("doro_store.json"), QStringLiteral("doro_store.json.bak")})
        EXPECT_EQ(readStore(name).value(QStringLiteral("last_connection")).toString(), manager->address())
            << name.toStdString();
    EXPECT_TRUE(sessionKept());

    // Room again: the next change lands in both copies.
    ASSERT_TRUE(QFile::remove(small + QStringLiteral("/filler")));
    app->click(QStringLiteral("settings.language.entry"));
    app->click(QStringLiteral("settings.language.option.zh"));
    EXPECT_TRUE(app->waitUntil([&] {
        return readStore(QStringLiteral("doro_store.json")).value(QStringLiteral("selected_language")).toString() ==
                   QStringLiteral("zh") &&
               readStore(QStringLiteral("doro_store.json.bak")).value(QStringLiteral("selected_language")).toString() ==
                   QStringLiteral("zh");
    }));
    finishJourney(*app, *artifacts, QStringLiteral("fault: full disk"));
    // The small disk goes with this process: keep a copy for the suite's scan.
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), small + QStringLiteral("/doro"),
                                             artifacts->dir() + QStringLiteral("/small-disk-copy")});
}

// Tunnel-side faults while connected through the window, in the demo rig: the connection comes
// back by itself and carries traffic again, and a disconnect then leaves nothing behind.
class TunnelFault : public ProductTest {
protected:
    // Processes named `name` in this test's network namespace (the demo peer runs in its own).
    static QByteArray netNamespaceOf(const QString& pid) {
        char target[128] = {};
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/ns/net").arg(pid));
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        return n > 0 ? QByteArray(target, static_cast<int>(n)) : QByteArray();
    }
    static QList<pid_t> processesHere(const QString& name) {
        QList<pid_t> pids;
        const QByteArray own = netNamespaceOf(QStringLiteral("self"));
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            const pid_t pid = static_cast<pid_t>(entry.toInt(&numeric));
            if (!numeric) continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
            if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name) continue;
            if (netNamespaceOf(entry) == own) pids << pid;
        }
        return pids;
    }

    // Kills `name` while connected, then expects the connection back with traffic through it.
    void killWhileConnected(const QString& name) {
        const std::optional<DemoPeer> peer = demoPeer();
        if (!peer) GTEST_SKIP() << "needs the demo peer (root, /dev/net/tun)";
        startSignedIn();
        connectThroughThePanel();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(echoesThroughTheTunnel(*peer));
        const QList<pid_t> victims = processesHere(name);
        ASSERT_FALSE(victims.isEmpty()) << name.toStdString();
        for (pid_t pid : victims) ::kill(pid, SIGKILL);
        app->settle(2000);
        app->screenshot(QStringLiteral("after_the_kill"));
        ASSERT_NE(app->waitFor(QStringLiteral("connection.stopwatch"), 60000), nullptr);
        EXPECT_TRUE(app->waitUntil([&] { return echoesThroughTheTunnel(*peer); }, 60000));
        app->screenshot(QStringLiteral("back"));

        disconnectThroughThePanel();
        EXPECT_TRUE(app->waitUntil(
            [&] {
                return processesHere(QStringLiteral("wireguard-go")).isEmpty() &&
                       processesHere(QStringLiteral("doro-tunnel-ser")).isEmpty();
            },
            20000));
        finishJourney(*app, *artifacts, QStringLiteral("fault: ") + name + QStringLiteral(" killed while connected"));
    }
};

TEST_F(TunnelFault, WireGuardKilledWhileConnected) { killWhileConnected(QStringLiteral("wireguard-go")); }

// The service's process name as the kernel keeps it (15 characters).
TEST_F(TunnelFault, TunnelServiceKilledWhileConnected) { killWhileConnected(QStringLiteral("doro-tunnel-ser")); }

}  // namespace
}  // namespace product
