/*
 * Drives the real local authentication backend against a mock polkit service on a private D-Bus
 * bus. The suite starts the bus, points this process at it, then starts the mock and waits for its
 * name to appear. Tests set the allowed actions over a separate control connection, run a
 * verification through the messenger hub, and read the mock's call log to see what was asked. Bus
 * and mock process are shared by the whole suite.
 */
#include "plugins/local_auth/local_auth_plugin.h"
#include "shared/modules/passkey/channel_user_verifier.h"
#include "tests/support/dbus/private_bus.h"

#include "engine/binary_messenger.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <unistd.h>

using doro::ChannelUserVerifier;
using doro::UserVerifier;

namespace {

const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kAuthority = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// A value of an "av" list, without its variant wrapper.
QVariant unwrap(const QVariant& v) {
    if (v.userType() == qMetaTypeId<QDBusVariant>()) return v.value<QDBusVariant>().variant();
    return v;
}

// python3-dbusmock's polkitd on a bus of the test's own, which this process takes as its system
// bus. It starts denying every action.
class PolkitMock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The bus must be running before its address can be put in the environment, and that must
        // happen before anything here opens the system bus, since Qt keeps that connection.
        bus = new doro::test::PrivateBus();
        ASSERT_TRUE(bus->isRunning());
        // Read once, by the first use of the system bus in this process.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toUtf8());
        mock = new QProcess();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The mock gets the same address, so it registers its name where the backend will look for
        // it.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus->address());
        mock->setProcessEnvironment(env);
        // Passes the mock's error output on to the test's own, so a missing Python module shows up
        // there.
        mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                         QStringLiteral("--template"), QStringLiteral("polkitd")});
        ASSERT_TRUE(mock->waitForStarted(5000));
        QDBusConnection c = control();
        // A started process has not yet taken its bus name, so the name is polled every 50 ms for
        // up to 20 s.
        QElapsedTimer t;
        t.start();
        while (!c.interface()->isServiceRegistered(kPolkit) && t.elapsed() < 20000) QThread::msleep(50);
        ASSERT_TRUE(c.interface()->isServiceRegistered(kPolkit).value());
    }
    // The mock goes before the bus it is connected to; it gets 5 s to end by itself before it is
    // killed.
    static void TearDownTestSuite() {
        mock->terminate();
        if (!mock->waitForFinished(5000)) mock->kill();
        delete mock;
        delete bus;
    }
    // Empties the call log, so checks() sees the current test's calls. The allowed actions are not
    // reset and carry over from test to test.
    void SetUp() override { mockCall(QStringLiteral("ClearCalls"), {}); }

    static QDBusConnection control() { return bus->connect(QStringLiteral("polkit-test-control")); }
    // Blocks for at most 10 s. A failure comes back as an error message, not an exception, so a
    // caller that needs the reply must look at its type.
    static QDBusMessage mockCall(const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(kPolkit, kAuthority, kMock, method);
        m.setArguments(args);
        return control().call(m, QDBus::Block, 10000);
    }
    // Passes the list as one argument, not one argument per action. It replaces the earlier list:
    // allowing another action takes ours away again.
    static void allow(const QStringList& actions) { mockCall(QStringLiteral("SetAllowed"), {actions}); }

    // The (action, flags) of every CheckAuthorization the mock saw, and the subject's pid.
    struct Check {
        QString action;
        uint flags = 0;
        QString message;
        quint32 pid = 0;
    };
    // Decodes the log, an array of (time, arguments) structures. An error reply gives an empty
    // list, which then fails the caller's size check.
    static std::vector<Check> checks() {
        std::vector<Check> out;
        const QDBusMessage reply = mockCall(QStringLiteral("GetMethodCalls"), {QStringLiteral("CheckAuthorization")});
        if (reply.type() != QDBusMessage::ReplyMessage) return out;
        const QDBusArgument calls = reply.arguments().first().value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            quint64 time = 0;
            QVariantList args;
            calls.beginStructure();
            // The time is not used, but D-Bus values are read in sequence, so it has to be taken
            // out first.
            calls >> time >> args;
            calls.endStructure();
            Check c;
            for (QVariant& a : args) a = unwrap(a);
            // Index 3 is the highest read below. A shorter call is still added, with default
            // fields, so the number of calls stays right.
            if (args.size() >= 4) {
                c.action = args.at(1).toString();
                c.flags = args.at(3).toUInt();
                // The subject is a structure of a kind and a map of details, which Qt leaves
                // undecoded for the caller to read.
                const QDBusArgument subject = args.at(0).value<QDBusArgument>();
                QString kind;
                QVariantMap details;
                subject.beginStructure();
                subject >> kind >> details;
                subject.endStructure();
                // A missing pid reads as 0, which never equals this process's own.
                c.pid = details.value(QStringLiteral("pid")).toUInt();
                QMap<QString, QString> extra;
                args.at(2).value<QDBusArgument>() >> extra;
                c.message = extra.value(QStringLiteral("polkit.message"));
            }
            out.push_back(c);
        }
        calls.endArray();
        return out;
    }

    // One full round: canVerify, then verify, which makes two checks in the mock's log. canVerify
    // must be true even while the action is denied, because it tells whether asking is possible
    // and not what the answer will be.
    UserVerifier::Outcome verify() {
        engine::MessengerHub hub;
        local_auth::LocalAuthPlugin plugin(hub.nativeSide(), local_auth::makeLocalAuthBackend(nullptr));
        ChannelUserVerifier verifier(hub.appSide());
        EXPECT_TRUE(QCoro::waitFor(verifier.canVerify()));
        return QCoro::waitFor(verifier.verify(QStringLiteral("Verify to Bind Passkey"), QStringLiteral("t")));
    }

    static inline doro::test::PrivateBus* bus = nullptr;
    static inline QProcess* mock = nullptr;
};

TEST_F(PolkitMock, ADeniedCheckIsACancelAndAnAllowedOneVerifies) {
    // Relies on the mock's starting state, in which nothing is allowed yet.
    EXPECT_EQ(verify(), UserVerifier::Outcome::cancelled);
    allow({QString::fromLatin1(local_auth::kAuthSelfAction)});
    EXPECT_EQ(verify(), UserVerifier::Outcome::verified);
    // Another action allowed is no permission for ours.
    allow({QStringLiteral("org.example.other")});
    EXPECT_EQ(verify(), UserVerifier::Outcome::cancelled);
}

TEST_F(PolkitMock, TheCheckNamesOurActionThisProcessAndAllowsInteractionOnlyToVerify) {
    allow({QString::fromLatin1(local_auth::kAuthSelfAction)});
    ASSERT_EQ(verify(), UserVerifier::Outcome::verified);
    const auto seen = checks();
    // The order matters below: index 0 is canVerify's check, index 1 is verify's.
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& c : seen) {
        EXPECT_EQ(c.action, QString::fromLatin1(local_auth::kAuthSelfAction));
        // The plug-in runs inside the test, so the subject it names is the test process.
        EXPECT_EQ(c.pid, quint32(::getpid()));
    }
    EXPECT_EQ(seen[0].flags, 0u);  // canVerify asks without interaction
    EXPECT_EQ(seen[1].flags, 1u);  // verify lets polkit ask the person
    // The caller's reason crosses the channel and arrives as a detail of the polkit request.
    EXPECT_EQ(seen[1].message, QStringLiteral("Verify to Bind Passkey"));
}

}  // namespace
