#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <QObject>
#include <QUrl>

#include <functional>

namespace url_launcher {

inline constexpr const char* kUrlLauncherChannel = "doro/url_launcher";

// The system browser behind the method channel "doro/url_launcher". "canLaunch" and "launch" take
// the address as text and answer a bool: an address can be launched when it is a valid absolute
// http or https URL with a host (Qt cannot ask the system beforehand); "launch" hands it to the
// desktop's URL handler. Any other method is not implemented.
class UrlLauncherPlugin : public QObject {
    Q_OBJECT
public:
    // `open` replaces the desktop's handler (tests record what it is given).
    using Opener = std::function<bool(const QUrl&)>;
    UrlLauncherPlugin(engine::BinaryMessenger* messenger, QObject* parent = nullptr, Opener open = {});
    ~UrlLauncherPlugin() override;

    static bool canLaunch(const QUrl& url);

private:
    void onCall(const engine::MethodCall& call, const engine::MethodResult& result);

    engine::MethodChannel channel_;
    Opener open_;
};

void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar);

}  // namespace url_launcher
