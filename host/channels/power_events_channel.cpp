/*
 * Forwards the source's sleep and resume signals to the app as stream events while it listens.
 * Listening sets the sink and starts the source; cancelling, a new listen and destruction all end
 * both through cleanUp.
 */
#include "host/channels/power_events_channel.h"

namespace host {

PowerEventsChannel::PowerEventsChannel(engine::BinaryMessenger* messenger, std::unique_ptr<PowerEventSource> source)
    : channel_(messenger, QString::fromLatin1(kName)), source_(std::move(source)) {
    // The source is sender and context in one, so these connections end with it. The sink test
    // drops signals that come while nobody listens.
    QObject::connect(source_.get(), &PowerEventSource::aboutToSleep, source_.get(), [this]() {
        if (sink_) sink_->success(QStringLiteral("sleep"));
    });
    QObject::connect(source_.get(), &PowerEventSource::resumed, source_.get(), [this]() {
        if (sink_) sink_->success(QStringLiteral("resume"));
    });
    engine::StreamHandler handler;
    handler.onListen = [this](const QVariant&,
                              std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::StreamError> {
        // A new listen starts from a clean state: the earlier registration goes first.
        cleanUp();
        // Stored before the start, because a failed start is reported through the sink while the
        // listen itself still succeeds.
        sink_ = std::move(sink);
        if (std::optional<QString> error = source_->start())
            sink_->error(QStringLiteral("REGISTER_FAILED"), QStringLiteral("注册电源通知失败，错误代码: ") + *error);
        return std::nullopt;
    };
    handler.onCancel = [this](const QVariant&) -> std::optional<engine::StreamError> {
        cleanUp();
        return std::nullopt;
    };
    channel_.setStreamHandler(std::move(handler));
}

PowerEventsChannel::~PowerEventsChannel() {
    // Taken off first, so no new listen can start the source again during the teardown.
    channel_.setStreamHandler({});
    cleanUp();
}

void PowerEventsChannel::cleanUp() {
    // Also runs before the first start, so a source must accept stop while it is not listening.
    source_->stop();
    sink_.reset();
}

}  // namespace host
