/*
 * Puts both questions to the host through ask, which sends the address and turns the reply into a
 * bool. canLaunch and the awaited launch return its task, while the void launch starts it and does
 * not wait.
 */
#include "shared/modules/more_settings/url_launcher_channel.h"

#include "engine/method_channel.h"

#include "kit/async.h"
#include "kit/log.h"

#include <stdexcept>

namespace doro {

UrlLauncherChannel::UrlLauncherChannel(engine::BinaryMessenger* messenger) : messenger_(messenger) {}

QCoro::Task<bool> UrlLauncherChannel::ask(QString method, QUrl url) {
    const engine::MethodChannel channel(messenger_, QString::fromLatin1(kUrlLauncherChannel));
    const engine::MethodResponse r = co_await channel.call(method, url.toString(QUrl::FullyEncoded));
    if (r.isError()) throw std::runtime_error(("url launcher " + method + ": " + r.errorCode).toStdString());
    // A successful reply that holds no bool counts as false; only an error reply throws.
    co_return r.isSuccess() && r.value.typeId() == QMetaType::Bool&& r.value.toBool();
}

QCoro::Task<bool> UrlLauncherChannel::canLaunch(QUrl url) { return ask(QStringLiteral("canLaunch"), std::move(url)); }

QCoro::Task<bool> UrlLauncherChannel::launch(QUrl url) { return ask(QStringLiteral("launch"), std::move(url)); }

void UrlLauncherChannel::launch(const QUrl& url) {
    kit::spawn(ask(QStringLiteral("launch"), url), QStringLiteral("urlLauncher"));
}

}  // namespace doro
