#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace doro::test {

// A dbus-daemon of the test's own, on a socket in a temporary folder; stopped with the object.
// Stand-ins of system services register their names on it through connection().
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A new connection to the bus under `name` (each name is its own connection).
    QDBusConnection connect(const QString& name) const;

private:
    QProcess daemon_;
    QString address_;
    mutable QStringList names_;
};

}  // namespace doro::test
