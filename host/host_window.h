#pragma once

#include "engine/engine.h"
#include "host/channels/deep_link_channel.h"
#include "host/channels/dns_split_channel.h"
#include "host/channels/english_input_channel.h"
#include "host/channels/native_dialog_channel.h"
#include "host/channels/network_usage_channel.h"
#include "host/channels/power_events_channel.h"
#include "host/channels/traffic_obfuscation_channel.h"
#include "host/single_instance.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

namespace host {

// The main window: holds the engine's view, registers plug-ins and host channels, and becomes
// visible only once the app module has drawn its first frame.
class HostWindow : public QWidget, public LaunchLinkSource {
    Q_OBJECT
public:
    // A null `instance` takes this platform's single instance in the user's runtime directory.
    explicit HostWindow(engine::EngineProject project, std::unique_ptr<SingleInstance> instance = nullptr,
                        QWidget* parent = nullptr);
    ~HostWindow() override;

    // Takes the single-instance lock (or hands the launch link to the running instance and returns
    // false with isAlreadyRunning set), then creates the window hidden at `origin` with `size`
    // (logical pixels) and starts the engine.
    bool create(const QString& title, QPoint origin, QSize size);

    void setLaunchLink(std::string link) { launchLink_ = std::move(link); }
    std::string takeLaunchLink() override { return std::exchange(launchLink_, {}); }
    bool isAlreadyRunning() const { return alreadyRunning_; }

    engine::Engine* engine() const { return engine_.get(); }

    struct RegisteredChannel {
        QString name;
        QStringList methods;
    };
    // The host channels that have a handler, in the order they were registered.
    const QList<RegisteredChannel>& registeredChannels() const { return channels_; }
    // The console lines that list the registered channels.
    QStringList channelLines() const;

signals:
    // The window became visible after the app's first frame.
    void firstShown();
    // The app module could not start.
    void startupFailed(const QString& reason);

private:
    bool onCreated();
    void registerHostChannels();
    void onLinkFromLaterStart(const QByteArray& link);

    engine::EngineProject project_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<DeepLinkChannel> deepLink_;
    std::unique_ptr<NativeDialogChannel> nativeDialog_;
    std::unique_ptr<PowerEventsChannel> powerEvents_;
    std::unique_ptr<DnsSplitChannel> dnsSplit_;
    std::unique_ptr<NetworkUsageChannel> networkUsage_;
    std::unique_ptr<TrafficObfuscationChannel> obfuscation_;
    std::unique_ptr<EnglishInputChannel> englishInput_;
    QList<RegisteredChannel> channels_;
    std::string launchLink_;
    // Links that arrive before the deep-link channel exists wait here (the last wins).
    std::string earlyLink_;
    bool alreadyRunning_ = false;
};

}  // namespace host
