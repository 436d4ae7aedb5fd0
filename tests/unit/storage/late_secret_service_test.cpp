// The real keychain store against a stand-in secret service on a bus of the test's own that
// holds its answers longer than the store waits, as a desktop prompt answered late does.
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/secure_store.h"
#include "shared/common/storage/token_store.h"
#include "tests/support/dbus/private_bus.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

using doro::SecureStore;

namespace {

using ObjectPaths = QList<QDBusObjectPath>;
using Attributes = QMap<QString, QString>;

// The calls the keyring library makes for a lookup and a store, each answered after `delayMs`:
// a plain session, items searched by their attributes, items created in the default collection.
// With `dismiss` every call fails, as a dismissed prompt does.
class SlowSecretService final : public QDBusVirtualObject {
public:
    explicit SlowSecretService(QDBusConnection bus) : bus_(std::move(bus)) {}

    int delayMs = 0;
    bool dismiss = false;
    int pending = 0;
    QHash<QString, QByteArray> secrets;  // by the "user" attribute

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        ++pending;
        QTimer::singleShot(delayMs, this, [this, message] {
            bus_.send(answer(message));
            --pending;
        });
        return true;
    }

private:
    QDBusMessage answer(const QDBusMessage& m) {
        const QString member = m.member();
        if (dismiss) return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), "dismissed");
        if (member == QLatin1String("GetAll")) return m.createReply(QVariant::fromValue(QVariantMap()));
        if (member == QLatin1String("OpenSession")) {
            if (m.arguments().value(0).toString() != QLatin1String("plain"))
                return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), {});
            return m.createReply({QVariant::fromValue(QDBusVariant(QString())),
                                  QVariant::fromValue(QDBusObjectPath("/org/freedesktop/secrets/session/s1"))});
        }
        if (member == QLatin1String("SearchItems")) {
            const Attributes wanted = qdbus_cast<Attributes>(m.arguments().value(0));
            ObjectPaths found;
            if (secrets.contains(wanted.value(QStringLiteral("user"))))
                found.append(QDBusObjectPath("/org/freedesktop/secrets/collection/login/" +
                                             QString::number(qHash(wanted.value(QStringLiteral("user"))))));
            return m.createReply({QVariant::fromValue(found), QVariant::fromValue(ObjectPaths())});
        }
        if (member == QLatin1String("CreateItem")) {
            const QVariantMap properties = qdbus_cast<QVariantMap>(m.arguments().value(0));
            const Attributes attributes =
                qdbus_cast<Attributes>(properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")));
            const QDBusArgument secret = m.arguments().value(1).value<QDBusArgument>();
            QDBusObjectPath session;
            QByteArray parameters, value;
            QString contentType;
            secret.beginStructure();
            secret >> session >> parameters >> value >> contentType;
            secret.endStructure();
            secrets.insert(attributes.value(QStringLiteral("user")), value);
            return m.createReply({QVariant::fromValue(QDBusObjectPath("/org/freedesktop/secrets/collection/login/1")),
                                  QVariant::fromValue(QDBusObjectPath("/"))});
        }
        return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
    }
    QDBusConnection bus_;
};

class LateSecretService : public ::testing::Test {
protected:
    void SetUp() override {
        qDBusRegisterMetaType<ObjectPaths>();
        qDBusRegisterMetaType<Attributes>();
        ASSERT_TRUE(bus.isRunning());
        // Read by the keyring library's first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        service = bus.connect(QStringLiteral("secret-service"));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.secrets")));
        standIn = std::make_unique<SlowSecretService>(service);
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/"), standIn.get(), QDBusConnection::SubPath));
    }
    void TearDown() override { service.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree); }

    template <typename Pred>
    static bool eventually(Pred done) {
        for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
        return done();
    }

    doro::test::PrivateBus bus;
    QDBusConnection service{QString()};
    std::unique_ptr<SlowSecretService> standIn;
};

// The job of a timed-out request lives on until its answer comes: the keyring library calls back
// into it then. Each answer (a found store, a dismissed prompt) settles the late status.
TEST_F(LateSecretService, ARequestAnsweredAfterTheTimeOutEndsInItsLateStatus) {
    const struct {
        bool dismiss;
        SecureStore::Status late;
    } cases[] = {{false, SecureStore::Status::notFound}, {true, SecureStore::Status::unavailable}};
    for (const auto& c : cases) {
        standIn->dismiss = c.dismiss;
        standIn->delayMs = 300;
        auto store = doro::makeKeychainSecureStore(QStringLiteral("doro-test"), 100);
        const SecureStore::Result r = QCoro::waitFor(store->read(QStringLiteral("accessToken")));
        EXPECT_EQ(r.status, SecureStore::Status::unavailable);
        ASSERT_TRUE(r.late.has_value());
        EXPECT_FALSE(r.late->isCompleted());
        const kit::Completer<SecureStore::Status> late = *r.late;
        store.reset();  // the caller stopped waiting and is gone
        ASSERT_TRUE(eventually([&] { return late.isCompleted() && standIn->pending == 0; }));
        EXPECT_EQ(QCoro::waitFor(late.future()), c.late) << "dismissed: " << c.dismiss;
    }
    // An answer in time is the answer.
    standIn->dismiss = false;
    standIn->delayMs = 0;
    auto store = doro::makeKeychainSecureStore(QStringLiteral("doro-test"), 2000);
    const SecureStore::Result written = QCoro::waitFor(store->write(QStringLiteral("accessToken"), "secret-1"));
    EXPECT_EQ(written.status, SecureStore::Status::ok) << written.error.toStdString();
    EXPECT_FALSE(written.late.has_value());
    EXPECT_EQ(standIn->secrets.value(QStringLiteral("accessToken")), "secret-1");
}

// Signed in while the prompt waits: the tokens stay out of the file, and the prompt's late answer
// brings the secure store in, which then holds them.
TEST_F(LateSecretService, TokensSetWhileThePromptWaitsAreSavedByItsLateAnswer) {
    QTemporaryDir dir;
    doro::KvStore container;
    ASSERT_TRUE(QCoro::waitFor(container.open(dir.path())));
    doro::TokenStore tokens;
    standIn->delayMs = 300;
    QCoro::waitFor(tokens.open(container, doro::makeKeychainSecureStore(QStringLiteral("doro-test"), 100)));
    EXPECT_FALSE(tokens.usesSecureStore());
    tokens.setValue(QStringLiteral("accessToken"), QStringLiteral("access-secret"));
    container.write(QStringLiteral("user_name"), QStringLiteral("alice"));
    EXPECT_EQ(tokens.value(QStringLiteral("accessToken")), "access-secret");
    standIn->delayMs = 0;  // answered: what the library asks next comes back at once

    ASSERT_TRUE(eventually([&] { return standIn->secrets.contains(QStringLiteral("accessToken")); }));
    QCoro::waitFor(tokens.flush());
    QCoro::waitFor(container.flush());
    EXPECT_TRUE(tokens.usesSecureStore());
    EXPECT_EQ(standIn->secrets.value(QStringLiteral("accessToken")), "access-secret");
    EXPECT_FALSE(standIn->secrets.contains(QStringLiteral("refreshToken")));
    QFile file(container.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("alice"));
    EXPECT_FALSE(bytes.contains("access-secret"));
}

}  // namespace
