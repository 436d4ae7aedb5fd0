#include "host/platform/linux/fcitx5_english_input.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace host {

std::unique_ptr<EnglishInputSwitch> makeEnglishInputSwitch() {
    return std::make_unique<platform::Fcitx5EnglishInput>(QDBusConnection::sessionBus());
}

namespace platform {

void Fcitx5EnglishInput::switchToEnglish(std::function<void(std::optional<QString> error)> done) {
    if (!bus_.isConnected()) {
        done(QStringLiteral("No session bus: ") + bus_.lastError().name());
        return;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
                                       QStringLiteral("org.fcitx.Fcitx.Controller1"), QStringLiteral("Deactivate"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<> reply = *w;
                         if (reply.isError()) done(QStringLiteral("fcitx5: ") + reply.error().name());
                         else done(std::nullopt);
                         w->deleteLater();
                     });
}

}  // namespace platform
}  // namespace host
