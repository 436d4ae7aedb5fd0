/*
 * Brings the app up in a hidden window. create() settles which instance runs, then onCreated()
 * starts the engine, registers plug-ins and channels, prints the channel list and arms a callback
 * that shows the window on the next frame. The window's own launch link is held until it is taken,
 * while links from later starts go straight to the deep-link channel or wait until it exists. The
 * record of registered channels feeds the console list.
 */
#include "host_window.h"

#include "host_plugins.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

#include <cstdio>

namespace host {

namespace {

// The host's own settings (doro/host.ini in the user's configuration folder).
QString hostSetting(const QString& key, const QString& fallback) {
    // The settings are opened anew for each lookup. The fallback serves for an absent key; a key
    // that is present but empty gives an empty string.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("doro"),
                             QStringLiteral("host"));
    return settings.value(key, fallback).toString();
}

}  // namespace

HostWindow::HostWindow(engine::EngineProject project, std::unique_ptr<SingleInstance> instance, QWidget* parent)
    : QWidget(parent), project_(std::move(project)), instance_(instance ? std::move(instance) : makeSingleInstance()) {
    setObjectName(QStringLiteral("host.window"));
    // Connected before create() takes the lock, so a link from a later start has a receiver from
    // the first moment.
    connect(instance_.get(), &SingleInstance::linkReceived, this, &HostWindow::onLinkFromLaterStart);
}

// The resets run in exactly the reverse of the order in registerHostChannels(). After a create()
// that ended early the pointers are null and the resets do nothing.
HostWindow::~HostWindow() {
    // The channels' handlers go before the engine and its messenger.
    nativeDialog_.reset();
    englishInput_.reset();
    obfuscation_.reset();
    networkUsage_.reset();
    powerEvents_.reset();
    dnsSplit_.reset();
    deepLink_.reset();
}

// Nothing is built until the lock outcome is known. Both early exits return false; alreadyRunning_
// tells them apart, which hostMain turns into exit code 0 or 1.
bool HostWindow::create(const QString& title, QPoint origin, QSize size) {
    switch (instance_->acquire(launchLink_)) {
        case SingleInstance::Outcome::First:
            break;
        case SingleInstance::Outcome::Forwarded:
            alreadyRunning_ = true;
            return false;
        case SingleInstance::Outcome::Failed:
            return false;
    }
    setWindowTitle(title);
    setGeometry(QRect(origin, size));
    return onCreated();
}

void HostWindow::onLinkFromLaterStart(const QByteArray& link) {
    // An empty link only asks for the window and leaves a stored link untouched.
    if (!link.isEmpty()) {
        if (deepLink_) deepLink_->handleDeepLink(link.toStdString());
        else earlyLink_ = link.toStdString();
    }
    // Before the app's first frame the window stays hidden; the link is kept for the app.
    if (!isVisible()) return;
    // Raising and activating do not restore a minimised window, so showNormal() comes first; it
    // also ends a maximised or full-screen state.
    showNormal();
    raise();
    activateWindow();
}

bool HostWindow::onCreated() {
    engine_ = std::make_unique<engine::Engine>(project_);
    // Connected before run(), so that a failure signalled during the call is passed on too.
    connect(engine_.get(), &engine::Engine::appFailed, this, &HostWindow::startupFailed);
    if (!engine_->run(this)) return false;

    registerHostPlugins(*engine_);
    registerHostChannels();

    for (const QString& line : channelLines()) {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    // The engine stores the callback, so it checks a guarded pointer before it touches the window.
    QPointer<HostWindow> self(this);
    engine_->setNextFrameCallback([self]() {
        if (!self) return;
        self->show();
        emit self->firstShown();
    });
    // Asked for after the callback is set, so that the resulting frame cannot slip by unnoticed. A
    // hidden widget gets no paint event by itself.
    engine_->forceRedraw();
    return true;
}

void HostWindow::registerHostChannels() {
    deepLink_ = std::make_unique<DeepLinkChannel>(engine_->messenger(), *this);
    channels_.append({QString::fromLatin1(DeepLinkChannel::kName), {QStringLiteral("startListening")}});
    // The exchange empties the stored link, so it is delivered once.
    if (!earlyLink_.empty()) deepLink_->handleDeepLink(std::exchange(earlyLink_, {}));
    // One link name serves both the DNS backend and the traffic counters, so the two follow the
    // same tunnel.
    const QString tunnelLink = hostSetting(QStringLiteral("tunnel/interface"), QStringLiteral("doro_client"));
    dnsSplit_ = std::make_unique<DnsSplitChannel>(engine_->messenger(), makeSplitDnsBackend(tunnelLink));
    channels_.append(
        {QString::fromLatin1(DnsSplitChannel::kName),
         {QStringLiteral("runDNSSetCommand"), QStringLiteral("removeDnsRule"), QStringLiteral("repairDnsComponents")}});
    powerEvents_ = std::make_unique<PowerEventsChannel>(engine_->messenger(), makePowerEventSource());
    channels_.append(
        {QString::fromLatin1(PowerEventsChannel::kName), {QStringLiteral("listen"), QStringLiteral("cancel")}});
    // Unlike its neighbours, this channel takes its messenger from a plug-in registrar.
    networkUsage_ = std::make_unique<NetworkUsageChannel>(
        engine_->registrarForPlugin(QStringLiteral("NetworkUsagePlugin"))->messenger(),
        makeInterfaceCounters(tunnelLink));
    channels_.append({QString::fromLatin1(NetworkUsageChannel::kName),
                      {QStringLiteral("getNetworkUsage"), QStringLiteral("resetNetworkHistory")}});
    obfuscation_ = std::make_unique<TrafficObfuscationChannel>(
        engine_->messenger(), QCoreApplication::applicationDirPath(),
        hostSetting(QStringLiteral("obfuscation/key"), QString::fromLatin1(TrafficObfuscationChannel::kDefaultKey)));
    channels_.append({QString::fromLatin1(TrafficObfuscationChannel::kName),
                      {QStringLiteral("startObfuscation"), QStringLiteral("stopObfuscation")}});
    englishInput_ = std::make_unique<EnglishInputChannel>(engine_->messenger(), makeEnglishInputSwitch());
    channels_.append({QString::fromLatin1(EnglishInputChannel::kName), {QStringLiteral("switchToEnglishInput")}});
    nativeDialog_ = std::make_unique<NativeDialogChannel>(engine_->messenger());
    channels_.append({QString::fromLatin1(NativeDialogChannel::kName), {QStringLiteral("showConfirm")}});
}

QStringList HostWindow::channelLines() const {
    // The channels the console lists, in this order, when they are registered.
    static const char* const kListed[] = {"DNS_split_commands", "traffic_obfuscation", "switchToEnglishInputChannel",
                                          "network_usage"};
    QStringList lines{QStringLiteral("[Host Debug] =========================================="),
                      QStringLiteral("[Host Debug] All channels registered successfully:")};
    for (const char* name : kListed) {
        for (const RegisteredChannel& c : channels_) {
            if (c.name == QLatin1String(name))
                lines << QStringLiteral("[Host Debug] - %1: %2").arg(c.name, c.methods.join(QStringLiteral(", ")));
        }
    }
    lines << QStringLiteral("[Host Debug] ==========================================");
    return lines;
}

}  // namespace host
