/*
 * Answers two channel methods with one shared URL check; a launch that passes it goes on to a
 * replaceable open function. The channel's handler captures this, so the destructor clears it.
 */
#include "plugins/url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>

namespace url_launcher {

UrlLauncherPlugin::UrlLauncherPlugin(engine::BinaryMessenger* messenger, QObject* parent, Opener open)
    : QObject(parent), channel_(messenger, QString::fromLatin1(kUrlLauncherChannel)), open_(std::move(open)) {
    if (!open_) open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onCall(call, result); });
}

UrlLauncherPlugin::~UrlLauncherPlugin() { channel_.setMethodCallHandler({}); }

bool UrlLauncherPlugin::canLaunch(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

void UrlLauncherPlugin::onCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method != QLatin1String("canLaunch") && call.method != QLatin1String("launch")) {
        result.notImplemented();
        return;
    }
    if (call.arguments.typeId() != QMetaType::QString) {
        result.error(QStringLiteral("bad_args"), QStringLiteral("the address must be text"));
        return;
    }
    // Strict parsing turns malformed text into an invalid URL, where Qt's tolerant mode would try
    // to repair it.
    const QUrl url(call.arguments.toString(), QUrl::StrictMode);
    if (call.method == QLatin1String("canLaunch")) {
        result.success(canLaunch(url));
        return;
    }
    // Checked again because "launch" can come without "canLaunch". A refused address answers
    // false, not an error, and does not reach open_.
    result.success(canLaunch(url) && open_(url));
}

void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar) {
    new UrlLauncherPlugin(registrar->messenger(), registrar->owner());
}

}  // namespace url_launcher
