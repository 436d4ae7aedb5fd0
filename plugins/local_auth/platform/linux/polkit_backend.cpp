/*
 * Asks polkit over the system D-Bus whether this process may perform kAuthSelfAction. canVerify()
 * and verify() both go through check(), which differs for them in flags, details and timeout.
 * check() reports an optional: a value is polkit's decision, and no value means that no usable
 * reply came. canVerify() looks only at whether there is a value, while verify() maps all three
 * cases to a Result.
 */
#include "plugins/local_auth/local_auth_plugin.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QVariantMap>

#include <unistd.h>

namespace local_auth {

namespace {

// A polkit subject: ("unix-process", {"pid", "start-time", "uid"}).
struct Subject {
    QString kind;
    QVariantMap details;
};

// Writes the D-Bus structure (sa{sv}). The reading operator must take the fields in the same
// order.
QDBusArgument& operator<<(QDBusArgument& a, const Subject& s) {
    a.beginStructure();
    a << s.kind << s.details;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, Subject& s) {
    a.beginStructure();
    a >> s.kind >> s.details;
    a.endStructure();
    return a;
}

using Details = QMap<QString, QString>;

constexpr uint kAllowUserInteraction = 1;
// An interactive check waits for the person; a plain question does not.
constexpr int kInteractiveTimeoutMs = 5 * 60 * 1000;
constexpr int kQueryTimeoutMs = 10 * 1000;

class PolkitBackend : public LocalAuthBackend {
public:
    explicit PolkitBackend(QObject* owner) : owner_(owner) {
        // Qt D-Bus can marshal a custom type held in a QVariant only after it is registered, so
        // this has to happen before the first check().
        qDBusRegisterMetaType<Subject>();
        qDBusRegisterMetaType<Details>();
    }

    void canVerify(std::function<void(bool)> done) override {
        // Asked without interaction, polkit answers for a known action and refuses an unknown one.
        check(0, {}, kQueryTimeoutMs, [done](std::optional<bool> authorized) { done(authorized.has_value()); });
    }

    void verify(const QString& reason, std::function<void(Result)> done) override {
        Details details;
        if (!reason.isEmpty()) details.insert(QStringLiteral("polkit.message"), reason);
        check(kAllowUserInteraction, details, kInteractiveTimeoutMs, [done](std::optional<bool> authorized) {
            if (!authorized) done(Result::unavailable);
            else done(*authorized ? Result::verified : Result::denied);
        });
    }

private:
    // `done` gets whether the check allowed it, or none when polkit could not be asked.
    void check(uint flags, const Details& details, int timeoutMs, std::function<void(std::optional<bool>)> done) {
        QDBusConnection bus = QDBusConnection::systemBus();
        // Here done runs before check() returns; on the other path it runs later from the event
        // loop.
        if (!bus.isConnected()) return done(std::nullopt);
        // The casts fix the D-Bus types of the variants: pid as uint32, start-time as uint64 and
        // uid as int32.
        Subject subject{QStringLiteral("unix-process"),
                        {{QStringLiteral("pid"), QVariant::fromValue(static_cast<quint32>(::getpid()))},
                         {QStringLiteral("start-time"), QVariant::fromValue(static_cast<quint64>(0))},
                         {QStringLiteral("uid"), QVariant::fromValue(static_cast<qint32>(::getuid()))}}};
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
            QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
        // The order and types must match CheckAuthorization: subject, action id, details, flags,
        // cancellation id, which is (sa{sv})sa{ss}us.
        call << QVariant::fromValue(subject) << QString::fromLatin1(kAuthSelfAction) << QVariant::fromValue(details)
             << flags << QString();
        // As a child of the owner, the watcher outlives this function. If the owner is already
        // gone, owner_ is null and the watcher has no parent.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), owner_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            // A D-Bus error, including a timeout, arrives as a message of another type and ends up
            // as no value.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return done(std::nullopt);
            // (bba{ss}): authorized, challenge, details.
            const QDBusArgument result = reply.arguments().first().value<QDBusArgument>();
            bool authorized = false;
            bool challenge = false;
            Details extra;
            // The fields can be read only in sequence; challenge and the details are taken out but
            // not used.
            result.beginStructure();
            result >> authorized >> challenge >> extra;
            result.endStructure();
            done(authorized);
        });
    }

    QPointer<QObject> owner_;
};

}  // namespace

std::unique_ptr<LocalAuthBackend> makeLocalAuthBackend(QObject* owner) {
    return std::make_unique<PolkitBackend>(owner);
}

}  // namespace local_auth
