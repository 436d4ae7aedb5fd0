/*
 * Turns one logind signal into two Qt signals, one before sleep and one after wake-up. start() and
 * stop() share a flag that tells whether the subscription exists, so either may be called
 * repeatedly.
 */
#include "host/platform/linux/login1_power_events.h"

#include <QDBusError>

namespace host {

std::unique_ptr<PowerEventSource> makePowerEventSource() {
    return std::make_unique<platform::Login1PowerEvents>(QDBusConnection::systemBus());
}

namespace platform {

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
}  // namespace

Login1PowerEvents::Login1PowerEvents(QDBusConnection bus, QObject* parent)
    : PowerEventSource(parent), bus_(std::move(bus)) {}

Login1PowerEvents::~Login1PowerEvents() { stop(); }

std::optional<QString> Login1PowerEvents::start() {
    // Ends an earlier subscription, so that a repeated start() does not add a second one.
    stop();
    if (!bus_.isConnected()) {
        const QString name = bus_.lastError().name();
        // A returned value means failure, so an empty error name is replaced by a standard D-Bus
        // one.
        return name.isEmpty() ? QStringLiteral("org.freedesktop.DBus.Error.NoServer") : name;
    }
    // The slot is found by its text signature at run time: renaming it or changing its parameter
    // would still compile, but the connection would fail here.
    if (!bus_.connect(kLogindService, kLogindPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool)))) {
        const QString name = bus_.lastError().name();
        return name.isEmpty() ? QStringLiteral("org.freedesktop.DBus.Error.Failed") : name;
    }
    subscribed_ = true;
    return std::nullopt;
}

void Login1PowerEvents::stop() {
    if (!subscribed_) return;
    // The arguments must match those of connect(), or the subscription stays.
    bus_.disconnect(kLogindService, kLogindPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool)));
    subscribed_ = false;
}

void Login1PowerEvents::onPrepareForSleep(bool start) {
    if (start) emit aboutToSleep();
    else emit resumed();
}

}  // namespace platform
}  // namespace host
