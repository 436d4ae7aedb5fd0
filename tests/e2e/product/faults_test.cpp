// Faults a user meets, each with what must hold afterwards: the store and its backup intact, the
// tokens where they belong, a clear message shown, the product usable again.
#include "product_fixture.h"

#include "shared/common/storage/kv_store.h"
#include "tests/support/dbus/private_bus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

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

// The manager asks for MFA and the user picks "Logout" on the prompt: the prompt goes with the
// session, so nothing over the sign-in page can still open the MFA page.
TEST_F(Fault, LogoutFromTheMfaPromptClosesIt) {
    startSignedIn();
    ASSERT_TRUE(manager->command(QStringLiteral("fail UserGet shared.auth.mfa.needed")));
    app->click(QStringLiteral("home.nav.refresh"));
    ASSERT_NE(app->waitFor(QStringLiteral("account.mfa.gate.dialog")), nullptr);
    app->screenshot(QStringLiteral("mfa_prompt"));
    app->click(QStringLiteral("account.mfa.gate.logout"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.login")), nullptr);
    EXPECT_TRUE(app->waitGone(QStringLiteral("account.mfa.gate.dialog"), 3000));
    EXPECT_EQ(app->findVisible(QStringLiteral("account.mfa.gate.continue")), nullptr);
    app->settle(500);
    EXPECT_NE(app->findVisible(QStringLiteral("page.login")), nullptr);
    EXPECT_EQ(app->findVisible(QStringLiteral("page.mfa")), nullptr);
    app->screenshot(QStringLiteral("mfa_prompt_logged_out"));
    finishJourney(*app, *artifacts, QStringLiteral("fault: logout from the MFA prompt"));
}

// The session expires under an open dialog (the e-mail bind dialog's code request meets an
// expired token and a refused refresh): the dialog does not stay over the sign-in page.
TEST_F(Fault, TokenExpiryUnderADialogClosesIt) {
    startSignedIn();
    openRail(QStringLiteral("home.nav.more_settings"));
    app->click(QStringLiteral("settings.account.entry"));
    ASSERT_NE(app->waitFor(QStringLiteral("account.email.unbind.entry")), nullptr);
    app->click(QStringLiteral("account.email.unbind.entry"));
    app->click(QStringLiteral("account.unbind.confirm"));
    ASSERT_NE(app->waitFor(QStringLiteral("account.email.bind.entry")), nullptr);
    app->click(QStringLiteral("account.email.bind.entry"));
    app->type(QStringLiteral("account.email.input"), QStringLiteral("erin@example.com"));
    ASSERT_TRUE(manager->command(QStringLiteral("fail AuthSendCodeToEmail shared.auth.access_token_expired")));
    ASSERT_TRUE(manager->command(QStringLiteral("fail AuthRefreshToken shared.auth.refresh_token_expired")));
    app->click(QStringLiteral("account.email.code.send"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.login"), 20000), nullptr);
    EXPECT_TRUE(app->waitGone(QStringLiteral("account.email.input"), 3000));
    EXPECT_EQ(app->findVisible(QStringLiteral("account.email.bind.submit")), nullptr);
    app->screenshot(QStringLiteral("token_expired_under_dialog"));
    finishJourney(*app, *artifacts, QStringLiteral("fault: token expired under a dialog"));
}

// No secure store at all (no session bus): sign-in still works, the tokens stay in memory and
// never reach the store files (readable by the user only), the log says why, and a sign-out
// leaves no token behind.
TEST_F(Fault, NoSecureStore) {
    startSignedIn();
    const QString token = Demo::accessToken(QStringLiteral("password"));
    ASSERT_TRUE(app->waitUntil([&] { return !storeText(QStringLiteral("last_connection")).isEmpty(); }));
    const auto inFiles = [&](const QString& text) {
        for (const QString& file : storeFiles()) {
            QFile f(QDir(kvDir()).filePath(file));
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8())) return true;
        }
        return false;
    };
    app->settle(1000);
    EXPECT_FALSE(inFiles(token));
    EXPECT_FALSE(inFiles(QString::fromLatin1(Demo::kRefreshToken)));
    for (const QString& file : storeFiles()) {
        EXPECT_EQ(QFile(QDir(kvDir()).filePath(file)).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
            << file.toStdString();
    }
    EXPECT_FALSE(app->secureValue(QStringLiteral("accessToken")).has_value());
    EXPECT_TRUE(app->logs().contains(QStringLiteral("Secure store unavailable")));
    openRail(QStringLiteral("home.nav.more_settings"));
    app->click(QStringLiteral("settings.logout.entry"));
    app->click(QStringLiteral("settings.logout.confirm"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.login")), nullptr);
    app->settle(1000);
    EXPECT_FALSE(inFiles(token));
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

// Tunnel-side faults through the window, in the demo rig: the connection comes back by itself
// and carries traffic again (or a clear message says it could not), and a disconnect then leaves
// no process, link, route or file behind.
class TunnelFault : public ProductTest {
protected:
    // Every toast the window shows from the fixture's start, by its text.
    class ToastLog : public QObject {
    public:
        ToastLog() { qApp->installEventFilter(this); }
        ~ToastLog() override { qApp->removeEventFilter(this); }
        const QStringList& texts() const { return texts_; }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("feedback.toast"))
                if (auto* label = watched->findChild<QLabel*>()) texts_ << label->text();
            return false;
        }

    private:
        QStringList texts_;
    };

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
    static void killAll(const QString& name, int signal = SIGKILL) {
        for (pid_t pid : processesHere(name)) ::kill(pid, signal);
    }

    static QString ip(const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral("ip"), arguments);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The links and routes of this namespace, for comparing before and after.
    static QStringList linksAndRoutes() {
        QStringList lines;
        for (const QString& line : ip({QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show")})
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << QStringLiteral("link ") + line.section(QLatin1Char(':'), 1, 1).trimmed();
        for (const char* family : {"-4", "-6"})
            for (const QString& line : ip({QLatin1String(family), QStringLiteral("route"), QStringLiteral("show"),
                                           QStringLiteral("table"), QStringLiteral("all")})
                                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                // A link's own IPv6 link-local address comes and goes with the kernel's timing.
                if (!line.startsWith(QLatin1String("local fe80:"))) lines << QStringLiteral("route ") + line.trimmed();
        for (const char* family : {"-4", "-6"})
            for (const QString& line : ip({QLatin1String(family), QStringLiteral("rule"), QStringLiteral("show")})
                                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                lines << QStringLiteral("rule ") + line.trimmed();
        lines.sort();
        return lines;
    }
    // The link of this namespace toward the demo peer's endpoint.
    QString linkTowardThePeer() const {
        const QString endpoint = QSettings(qEnvironmentVariable("DORO_DEMO_PEER"), QSettings::IniFormat)
                                     .value(QStringLiteral("endpoint"))
                                     .toString()
                                     .section(QLatin1Char(':'), 0, 0);
        const QStringList words =
            ip({QStringLiteral("route"), QStringLiteral("get"), endpoint}).split(QLatin1Char(' '));
        const qsizetype dev = words.indexOf(QStringLiteral("dev"));
        return dev >= 0 && dev + 1 < words.size() ? words.at(dev + 1) : QString();
    }
    static bool tunnelFilesLeft() {
        return QFileInfo::exists(QStringLiteral("/run/wireguard/doro_client.sock")) ||
               !QDir(QStringLiteral("/run/doro-tunnel"))
                    .entryList({QStringLiteral("doro_client.*")}, QDir::Files | QDir::System)
                    .isEmpty();
    }
    static bool tunnelProcessesLeft() {
        return !processesHere(QStringLiteral("wireguard-go")).isEmpty() ||
               !processesHere(QStringLiteral("doro-tunnel-ser")).isEmpty() ||
               !processesHere(QStringLiteral("udp2raw")).isEmpty();
    }

    // The card shows a connection that is up: its timer, no reconnecting or unhealthy banner.
    bool showsConnected() const {
        return app->findVisible(QStringLiteral("connection.stopwatch")) &&
               !app->findVisible(QStringLiteral("connection.banner.reconnect")) &&
               !app->findVisible(QStringLiteral("connection.banner.unhealthy"));
    }
    bool showsDisconnected() const {
        QWidget* button = app->findVisible(QStringLiteral("connection.button"));
        return button && button->isEnabled() && !app->findVisible(QStringLiteral("connection.stopwatch"));
    }

    // Signed in at home in the demo rig, links and routes noted before the first connect.
    bool startInTheRig() {
        peer = demoPeer();
        if (!peer) return false;
        before = linksAndRoutes();
        startSignedIn();
        return true;
    }
    void connectWithTraffic() {
        connectThroughThePanel();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(echoesThroughTheTunnel(*peer));
    }
    // Connected again by itself, with traffic through the tunnel.
    void expectBackWithTraffic(const QString& what) {
        app->settle(1000);
        app->screenshot(what);
        EXPECT_TRUE(app->waitUntil([&] { return showsConnected(); }, 60000))
            << app->visibleIds().join(' ').toStdString();
        EXPECT_TRUE(app->waitUntil([&] { return echoesThroughTheTunnel(*peer); }, 60000)) << what.toStdString();
        app->screenshot(what + QStringLiteral("_back"));
    }
    // A disconnect through the panel leaves nothing of the tunnel; the store and session are kept.
    void disconnectLeavesNothing() {
        disconnectThroughThePanel();
        EXPECT_TRUE(app->waitUntil([&] { return !tunnelProcessesLeft() && !tunnelFilesLeft(); }, 20000));
        EXPECT_TRUE(app->waitUntil([&] { return linksAndRoutes() == before; }, 10000))
            << linksAndRoutes().join('\n').toStdString() << "\nbefore:\n"
            << before.join('\n').toStdString();
        EXPECT_EQ(storeText(QStringLiteral("last_connection")), manager->address());
        EXPECT_EQ(app->secureValue(QStringLiteral("accessToken")), Demo::accessToken(QStringLiteral("password")));
    }

    // Kills `name` while connected, then expects the connection back with traffic through it.
    void killWhileConnected(const QString& name) {
        if (!startInTheRig()) GTEST_SKIP() << "needs the demo peer (root, /dev/net/tun)";
        ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
        ASSERT_FALSE(processesHere(name).isEmpty()) << name.toStdString();
        killAll(name);
        expectBackWithTraffic(QStringLiteral("after_the_kill"));
        disconnectLeavesNothing();
        finishJourney(*app, *artifacts, QStringLiteral("fault: ") + name + QStringLiteral(" killed while connected"));
    }

    std::optional<DemoPeer> peer;
    QStringList before;
    ToastLog toasts;
};

TEST_F(TunnelFault, WireGuardKilledWhileConnected) { killWhileConnected(QStringLiteral("wireguard-go")); }

// The service's process name as the kernel keeps it (15 characters).
TEST_F(TunnelFault, TunnelServiceKilledWhileConnected) { killWhileConnected(QStringLiteral("doro-tunnel-ser")); }

// The manager's control stream cut at each stage of a connect.
enum class CutStage { BeforeTheConfiguration, WhileTheTunnelComesUp, WhileConnected };

class TunnelStreamCut : public TunnelFault, public ::testing::WithParamInterface<CutStage> {};

TEST_P(TunnelStreamCut, ConnectsAndCarriesTraffic) {
    if (!startInTheRig()) GTEST_SKIP() << "needs the demo peer (root, /dev/net/tun)";
    const QString stream = QStringLiteral("ClientConnectTunnel");
    switch (GetParam()) {
        case CutStage::BeforeTheConfiguration:
            // The first stream's connection closes before a configuration is written.
            ASSERT_TRUE(manager->command(QStringLiteral("drop ") + stream));
            ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
            break;
        case CutStage::WhileTheTunnelComesUp:
            // The configuration arrives, and the stream ends right after it.
            ASSERT_TRUE(manager->command(QStringLiteral("cut-next ") + stream));
            ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
            break;
        case CutStage::WhileConnected:
            ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
            ASSERT_TRUE(manager->command(QStringLiteral("cut ") + stream));
            break;
    }
    // The stream was opened again after the cut.
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(stream) >= 2; }, 30000))
        << manager->calls().join(' ').toStdString();
    expectBackWithTraffic(QStringLiteral("after_the_cut"));
    EXPECT_TRUE(toasts.texts().isEmpty()) << toasts.texts().join(" | ").toStdString();
    disconnectLeavesNothing();
    finishJourney(*app, *artifacts, QStringLiteral("fault: control stream cut"));
}

INSTANTIATE_TEST_SUITE_P(StreamCut, TunnelStreamCut,
                         ::testing::Values(CutStage::BeforeTheConfiguration, CutStage::WhileTheTunnelComesUp,
                                           CutStage::WhileConnected),
                         [](const ::testing::TestParamInfo<CutStage>& info) -> std::string {
                             switch (info.param) {
                                 case CutStage::BeforeTheConfiguration:
                                     return "BeforeTheConfiguration";
                                 case CutStage::WhileTheTunnelComesUp:
                                     return "WhileTheTunnelComesUp";
                                 case CutStage::WhileConnected:
                                     return "WhileConnected";
                             }
                             return "unknown";
                         });

// The machine sleeps while connected and wakes up: logind's notices reach the host's power
// channel (a bus of the test's own stands for the system bus, with this test owning logind's
// name). While it sleeps the network link is down and nothing comes from the manager (its process
// is stopped). After a short sleep the stream still counts as live and is kept; after a longer
// one the app opens it again. Either way the connection carries traffic after the wake-up.
struct Sleep {
    const char* name;
    int ms;
    const char* wakeUpLine;  // what the app logs at the wake-up
};

class TunnelSleep : public TunnelFault, public ::testing::WithParamInterface<Sleep> {};

TEST_P(TunnelSleep, WhileConnected) {
    doro::test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    // Read once, by the first use of the system bus in this process.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    const auto prepareForSleep = [&](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        return logind.send(signal);
    };
    if (!startInTheRig()) GTEST_SKIP() << "needs the demo peer (root, /dev/net/tun)";
    ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
    const QString link = linkTowardThePeer();
    ASSERT_FALSE(link.isEmpty());
    const QList<pid_t> managerProcess = processesHere(QStringLiteral("fake_manager"));
    ASSERT_EQ(managerProcess.size(), 1);
    const int streams = manager->callCount(QStringLiteral("ClientConnectTunnel"));

    ASSERT_TRUE(prepareForSleep(true));
    ::kill(managerProcess.first(), SIGSTOP);
    ip({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("down")});
    app->settle(GetParam().ms);
    ip({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("up")});
    ::kill(managerProcess.first(), SIGCONT);
    ASSERT_TRUE(prepareForSleep(false));
    const QString wakeUp = QString::fromLatin1(GetParam().wakeUpLine);
    EXPECT_TRUE(app->waitUntil([&] { return app->logs().contains(wakeUp); }, 20000)) << wakeUp.toStdString();
    expectBackWithTraffic(QStringLiteral("after_the_wake_up"));
    if (GetParam().ms > 20000)
        EXPECT_TRUE(
            app->waitUntil([&] { return manager->callCount(QStringLiteral("ClientConnectTunnel")) > streams; }));
    else EXPECT_EQ(manager->callCount(QStringLiteral("ClientConnectTunnel")), streams);
    disconnectLeavesNothing();
    finishJourney(*app, *artifacts, QStringLiteral("fault: sleep and resume"));
}

// The app counts a stream live for 20 s after its last message (the demo's heartbeat is 10 s).
INSTANTIATE_TEST_SUITE_P(Sleep, TunnelSleep,
                         ::testing::Values(Sleep{"Short", 3000, "System resumed, gRPC stream still active"},
                                           Sleep{"Long", 22000, "System resumed, gRPC reconnect requested"}),
                         [](const ::testing::TestParamInfo<Sleep>& info) { return std::string(info.param.name); });

// The network link toward the peer goes down while connected and comes back: the connection
// recovers and carries traffic again.
TEST_F(TunnelFault, NetworkLinkDownAndUpWhileConnected) {
    if (!startInTheRig()) GTEST_SKIP() << "needs the demo peer (root, /dev/net/tun)";
    ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
    const QString link = linkTowardThePeer();
    ASSERT_FALSE(link.isEmpty());
    ip({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("down")});
    EXPECT_FALSE(echoesThroughTheTunnel(*peer));
    app->screenshot(QStringLiteral("link_down"));
    ip({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("up")});
    expectBackWithTraffic(QStringLiteral("after_the_link_came_back"));
    disconnectLeavesNothing();
    finishJourney(*app, *artifacts, QStringLiteral("fault: link down and up"));
}

// The node's configuration asks for traffic obfuscation: WireGuard's datagrams go through the
// udp2raw stand-in the host starts (it relays them as they are). The stand-in dies while
// connected: the window says the connection is unhealthy and takes the tunnel down (it reports
// the node's port to the manager, which moves clients elsewhere; the demo manager does not), a
// disconnect leaves nothing, and the next connect runs through a new relay.
TEST_F(TunnelFault, ObfuscationRelayDiesWhileConnected) {
    if (!startInTheRig()) GTEST_SKIP() << "needs the demo peer (root, /dev/net/tun)";
    ASSERT_TRUE(manager->command(QStringLiteral("obfuscate ClientConnectTunnel")));
    ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
    ASSERT_EQ(processesHere(QStringLiteral("udp2raw")).size(), 1);
    killAll(QStringLiteral("udp2raw"));
    EXPECT_NE(app->waitFor(QStringLiteral("connection.banner.unhealthy"), 60000), nullptr);
    app->screenshot(QStringLiteral("after_the_relay_died"));
    EXPECT_TRUE(app->waitUntil([&] { return !tunnelProcessesLeft(); }, 20000));
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("ClientReport")) >= 1; }));
    disconnectLeavesNothing();

    app->settle(3500);  // past the button's lock after the disconnect tap
    ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
    EXPECT_EQ(processesHere(QStringLiteral("udp2raw")).size(), 1);
    disconnectLeavesNothing();
    finishJourney(*app, *artifacts, QStringLiteral("fault: udp2raw died"));
}

// The manager signs this device out over the control stream (a disconnect command with code 5)
// while a dialog of the session is open: the tunnel comes down, the sign-in page shows and the
// dialog does not stay over it.
TEST_F(TunnelFault, RemoteLogoutWhileConnectedClosesTheOpenDialog) {
    if (!startInTheRig()) GTEST_SKIP() << "needs the demo peer (root, /dev/net/tun)";
    ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
    openRail(QStringLiteral("home.nav.login_devices"));
    QWidget* more = nullptr;
    ASSERT_TRUE(app->waitUntil([&] {
        more = nullptr;
        for (QWidget* card : app->window()->findChildren<QWidget*>(QStringLiteral("device.item"))) {
            QWidget* name = card->findChild<QWidget*>(QStringLiteral("device.item.name"));
            if (card->isVisible() && name && name->accessibleName() == QLatin1String("Phone"))
                more = card->findChild<QWidget*>(QStringLiteral("device.item.more"));
        }
        return more != nullptr;
    }));
    app->click(more);
    app->click(QStringLiteral("device.menu.delete"));
    ASSERT_NE(app->waitFor(QStringLiteral("device.delete.confirm")), nullptr);
    app->screenshot(QStringLiteral("dialog_before_remote_logout"));

    ASSERT_TRUE(manager->command(QStringLiteral("disconnect ClientConnectTunnel 5")));
    ASSERT_NE(app->waitFor(QStringLiteral("page.login"), 30000), nullptr);
    EXPECT_TRUE(app->waitGone(QStringLiteral("device.delete.confirm"), 3000));
    app->screenshot(QStringLiteral("signed_out_remotely"));
    EXPECT_TRUE(app->waitUntil([&] { return !tunnelProcessesLeft() && !tunnelFilesLeft(); }, 20000));
    EXPECT_TRUE(app->waitUntil([&] { return !app->secureValue(QStringLiteral("accessToken")).has_value(); }));
    EXPECT_EQ(manager->callCount(QStringLiteral("DeviceUnbind")), 0);
    finishJourney(*app, *artifacts, QStringLiteral("fault: signed out remotely under a dialog"));
}

// The client is killed while connected (no goodbye, the tunnel service left running) and started
// again: the start-up cleanup removes what the dead client left (service, WireGuard, link,
// routes, files), the stored session opens home, and a new connect works. The first run is this
// test in a process of its own, started with DORO_FIRST_RUN_MANAGER_PORT: it connects through the
// panel and waits to be killed.
TEST_F(TunnelFault, ClientKilledWhileConnectedThenStartedAgain) {
    const QString firstRunPort = qEnvironmentVariable("DORO_FIRST_RUN_MANAGER_PORT");
    if (!firstRunPort.isEmpty()) {
        ASSERT_TRUE(manager->start(firstRunPort.toInt()));
        qputenv("DORO_DEFAULT_MANAGER_HOST", manager->address().toUtf8());
        ASSERT_TRUE(startInTheRig());
        ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
        ASSERT_TRUE(app->waitUntil([&] { return app->secureValue(QStringLiteral("accessToken")).has_value(); }));
        std::printf("first run connected\n");
        std::fflush(stdout);
        app->waitUntil([] { return false; }, 120000);
        ADD_FAILURE() << "the first run was not killed";
        return;
    }
    if (!demoPeer()) GTEST_SKIP() << "needs the demo peer (root, /dev/net/tun)";
    const int port = manager->port();
    manager->stop();
    const QStringList beforeTheFirstRun = linksAndRoutes();
    const QString firstRunOutput = artifacts->dir() + QStringLiteral("/first-run");
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DORO_TEST_OUTPUT_DIR"), firstRunOutput);
    env.insert(QStringLiteral("DORO_FIRST_RUN_MANAGER_PORT"), QString::number(port));
    first.setProcessEnvironment(env);
    first.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString self =
        QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
    first.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + self});
    QByteArray output;
    const bool connected = app->waitUntil(
        [&] {
            output += first.readAll();
            return output.contains("first run connected") || first.state() == QProcess::NotRunning;
        },
        90000);
    if (first.state() == QProcess::Running) first.kill();
    first.waitForFinished(5000);
    output += first.readAll();
    QFile log(artifacts->dir() + QStringLiteral("/first-run-console.txt"));
    if (log.open(QIODevice::WriteOnly)) log.write(output);
    log.close();
    ASSERT_TRUE(connected && output.contains("first run connected")) << output.right(4000).toStdString();
    // The dead client's tunnel is still up.
    EXPECT_FALSE(processesHere(QStringLiteral("doro-tunnel-ser")).isEmpty());

    // The same manager again, as the dead client's store names it.
    ASSERT_TRUE(app->waitUntil([&] { return manager->start(port); }, 20000));
    app->setDataHome(firstRunOutput + QStringLiteral("/product/") + self + QStringLiteral("/data"));
    peer = demoPeer();
    before = beforeTheFirstRun;
    ASSERT_TRUE(app->start());
    ASSERT_NE(app->waitFor(QStringLiteral("page.home"), 30000), nullptr);
    EXPECT_TRUE(app->waitUntil([&] { return !tunnelProcessesLeft() && !tunnelFilesLeft(); }, 30000))
        << "what the killed client left is still running";
    EXPECT_TRUE(app->waitUntil([&] { return linksAndRoutes() == before; }, 10000))
        << linksAndRoutes().join('\n').toStdString() << "\nbefore:\n"
        << before.join('\n').toStdString();
    app->screenshot(QStringLiteral("started_again"));
    EXPECT_TRUE(showsDisconnected() || app->waitUntil([&] { return showsDisconnected(); }));
    EXPECT_EQ(app->secureValue(QStringLiteral("accessToken")), Demo::accessToken(QStringLiteral("password")));

    ASSERT_NO_FATAL_FAILURE(connectWithTraffic());
    disconnectLeavesNothing();
    finishJourney(*app, *artifacts, QStringLiteral("fault: client killed while connected, started again"));
}

}  // namespace
}  // namespace product
