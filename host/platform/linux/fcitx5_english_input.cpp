/*
 * Asks fcitx5 over D-Bus to deactivate the input method and reports the outcome through a
 * callback. Without a bus connection the callback runs before switchToEnglish() returns; otherwise
 * it runs later, when the reply is handled, so a caller must cope with both.
 */
#include "host/platform/linux/fcitx5_english_input.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <cstdio>

namespace host {

std::unique_ptr<EnglishInputSwitch> makeEnglishInputSwitch() {
    return std::make_unique<platform::Fcitx5EnglishInput>(QDBusConnection::sessionBus());
}

namespace platform {

void Fcitx5EnglishInput::switchToEnglish(std::function<void(std::optional<EnglishInputFailure> failure)> done) {
    if (!bus_.isConnected()) {
        std::fprintf(stderr, "No session bus for the input method: %s\n", qPrintable(bus_.lastError().name()));
        done(EnglishInputFailure::noInputContext);
        return;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
                                       QStringLiteral("org.fcitx.Fcitx.Controller1"), QStringLiteral("Deactivate"));
    // The watcher is its own context object and the handler does not use this object, so the reply
    // can be handled without it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [done = std::move(done)](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<> reply = *w;
            // Deletion is deferred because the watcher is still emitting its signal.
            w->deleteLater();
            if (!reply.isError()) {
                std::fprintf(stderr, "Switched to Chinese layout with English input mode\n");
                done(std::nullopt);
                return;
            }
            const QDBusError::ErrorType type = reply.error().type();
            std::fprintf(stderr, "fcitx5 did not switch: %s\n", qPrintable(reply.error().name()));
            // These three errors mean that there was no service or bus to ask. Any other, such as
            // a missing reply, counts as a failed switch.
            done(type == QDBusError::ServiceUnknown || type == QDBusError::NoServer || type == QDBusError::Disconnected
                     ? EnglishInputFailure::noInputContext
                     : EnglishInputFailure::switchFailed);
        });
}

}  // namespace platform
}  // namespace host
