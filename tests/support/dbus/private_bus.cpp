/*
 * Starts a dbus-daemon child process, reads the address it chose from its output and opens named
 * connections to it; the destructor closes those names before it stops the daemon.
 */
#include "tests/support/dbus/private_bus.h"

#include <QDBusConnection>

namespace doro::test {

PrivateBus::PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:tmpdir=/tmp")});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) return;
    // A read may bring part of a line, so this waits for a whole one. With no output at all
    // address_ ends up empty.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {}
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
}

QDBusConnection PrivateBus::connect(const QString& name) const {
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace doro::test
