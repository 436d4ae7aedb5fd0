/*
 * Connects two host features to the program over the engine's channels: power events coming in and
 * confirmation boxes going out. The event stream is opened once, and a "resume" event ends in a
 * call to the VpnService registered at that moment. A box opens its own method channel and waits
 * for the host's answer. Without a messenger the listener stays unstarted and the box answers
 * false.
 */
#include "doro/bindings/services/desktop_host_services.h"

#include "shared/modules/connection/vpn_service.h"

#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/log.h"

#include <QPointer>

namespace {
const QString kHostPowerTag = QStringLiteral("win.power");
}

WindowsPowerService::WindowsPowerService(engine::BinaryMessenger* messenger, kit::Deps& registry, QObject* parent)
    : QObject(parent), messenger_(messenger), registry_(registry) {}

// The listener lasts as long as the process and is never cancelled: at exit the host's messenger
// may already be gone, and a cancel would write to it.
WindowsPowerService::~WindowsPowerService() { (void)events_.release(); }

void WindowsPowerService::initialize() {
    if (started_) return;
    if (!messenger_) {
        kit::logWarning(kHostPowerTag, QStringLiteral("Power events unavailable: no host messenger"));
        return;
    }
    started_ = true;
    events_ = std::make_unique<engine::EventStream>(messenger_, QStringLiteral("power_events"));
    // The destructor releases the stream without destroying it, so this callback can outlive the
    // object; the guarded pointer turns late events into no-ops.
    QPointer<WindowsPowerService> self(this);
    events_->listen({}, {[self](const QVariant& event) {
                             if (self) self->onPowerEvent(event.isValid() ? event.toString() : QString());
                         },
                         [](const engine::StreamError& error) {
                             kit::logWarning(kHostPowerTag, QStringLiteral("Power event error: ") + error.message);
                         },
                         {}});
    kit::logInfo(kHostPowerTag, QStringLiteral("Power event listener started"));
}

void WindowsPowerService::onPowerEvent(const QString& event) {
    if (event != QLatin1String("resume")) return;
    // A resume that comes before the service is registered is dropped, not kept for later.
    if (!registry_.isRegistered<VpnService>()) return;
    kit::spawn(registry_.find<VpnService>()->onSystemResume(), QStringLiteral("system resume"));
}

QCoro::Task<bool> NativeDialogService::showConfirm(QString message, QString confirmText, QString cancelText) {
    if (!messenger_) co_return false;
    const engine::MethodChannel channel(messenger_, QStringLiteral("doro/native_dialog"));
    auto call = channel.call(QStringLiteral("showConfirm"), QVariantMap{{QStringLiteral("message"), message},
                                                                        {QStringLiteral("confirmText"), confirmText},
                                                                        {QStringLiteral("cancelText"), cancelText}});
    const engine::MethodResponse r = co_await std::move(call);
    // The type is checked first because QVariant::toBool also converts: a number 1 would otherwise
    // count as a confirmation.
    co_return r.isSuccess() && r.value.typeId() == QMetaType::Bool&& r.value.toBool();
}
