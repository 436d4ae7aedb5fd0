/*
 * Carries a stream of events over one named channel. The app's EventStream sends "listen" and
 * "cancel" as method calls, and the native EventSink pushes events back as encoded method
 * responses under the same name, with an empty message for the end. Each listen gets a sink of its
 * own, whose active flag silences it once the listener has cancelled, been replaced or been
 * refused.
 */
#include "event_channel.h"

#include "method_channel.h"

namespace engine {

EventSink::EventSink(BinaryMessenger* messenger, QString channel)
    : messenger_(messenger), channel_(std::move(channel)), active_(std::make_shared<bool>(true)) {}

void EventSink::success(const QVariant& event) const {
    if (!*active_) return;
    messenger_->send(channel_, StandardMethodCodec::encodeResponse(MethodResponse::success(event)));
}

void EventSink::error(const QString& code, const QString& message, const QVariant& details) const {
    if (!*active_) return;
    messenger_->send(channel_, StandardMethodCodec::encodeResponse(MethodResponse::error(code, message, details)));
}

void EventSink::endOfStream() const {
    if (!*active_) return;
    *active_ = false;
    // An encoded success or error begins with a kind byte, so an empty message can stand only for
    // the end.
    messenger_->send(channel_, QByteArray());
}

void EventChannel::setStreamHandler(StreamHandler handler) const {
    MethodChannel channel(messenger_, name_);
    if (!handler.onListen && !handler.onCancel) {
        channel.setMethodCallHandler({});
        return;
    }
    // Holds the running listener's sink. The extra pointer level lets all copies of the handler
    // see the same current listener.
    auto current = std::make_shared<std::shared_ptr<EventSink>>();
    auto h = std::make_shared<StreamHandler>(std::move(handler));
    // Copied out of the channel object because the registered handler may outlive it.
    BinaryMessenger* messenger = messenger_;
    const QString name = name_;
    channel.setMethodCallHandler([current, h, messenger, name](const MethodCall& call, const MethodResult& result) {
        // Ends the running listener, if there is one. The flag drops first, so events sent from
        // inside onCancel go nowhere.
        const auto stop = [&](const QVariant& args) -> std::optional<StreamError> {
            if (!*current) return std::nullopt;
            *(*current)->active_ = false;
            current->reset();
            return h->onCancel ? h->onCancel(args) : std::nullopt;
        };
        if (call.method == QLatin1String("listen")) {
            // An error from the earlier listener's onCancel is ignored here; the new listen goes
            // ahead regardless.
            stop(QVariant());
            auto sink = std::make_shared<EventSink>(messenger, name);
            *current = sink;
            // The sink is already active, so events that onListen sends go out before the answer
            // to the listen.
            std::optional<StreamError> err = h->onListen ? h->onListen(call.arguments, sink) : std::nullopt;
            if (err) {
                *sink->active_ = false;
                current->reset();
                result.error(err->code, err->message, err->details);
            } else {
                result.success();
            }
        } else if (call.method == QLatin1String("cancel")) {
            // After endOfStream the sink is still held here, so a cancel then still reaches
            // onCancel instead of this error.
            if (!*current) {
                result.error(QStringLiteral("error"), QStringLiteral("No active stream to cancel"));
                return;
            }
            std::optional<StreamError> err = stop(call.arguments);
            if (err) result.error(err->code, err->message, err->details);
            else result.success();
        } else {
            result.notImplemented();
        }
    });
}

EventStream::EventStream(BinaryMessenger* messenger, QString name)
    : messenger_(messenger),
      alive_(messenger ? messenger->lifetime() : std::weak_ptr<const void>()),
      name_(std::move(name)) {}

EventStream::~EventStream() {
    if (listening_) cancel();
}

void EventStream::listen(const QVariant& arguments, Callbacks callbacks) {
    if (listening_) cancel();
    if (alive_.expired()) {
        if (callbacks.onError)
            callbacks.onError({QStringLiteral("channel-closed"), QStringLiteral("The engine is gone"), {}});
        return;
    }
    callbacks_ = std::make_shared<Callbacks>(std::move(callbacks));
    // The handlers hold the callbacks weakly. Dropping callbacks_ in cancel therefore silences
    // messages still queued for an earlier listen, even if a new listen has taken over the name.
    std::weak_ptr<Callbacks> weak = callbacks_;
    // Registered before "listen" is sent, so the first events find a handler.
    messenger_->setMessageHandler(name_, [weak](const QByteArray& message, const BinaryReply& reply) {
        reply(QByteArray());
        // The lock keeps the callbacks alive while one of them runs, even if it cancels the
        // stream.
        auto cb = weak.lock();
        if (!cb) return;
        if (message.isEmpty()) {
            if (cb->onDone) cb->onDone();
            return;
        }
        const MethodResponse r = StandardMethodCodec::decodeResponse(message);
        if (r.isSuccess()) {
            if (cb->onEvent) cb->onEvent(r.value);
        } else if (cb->onError) {
            cb->onError({r.errorCode, r.errorMessage, r.errorDetails});
        }
    });
    listening_ = true;
    MethodChannel(messenger_, name_).invokeMethod(QStringLiteral("listen"), arguments, [weak](const MethodResponse& r) {
        auto cb = weak.lock();
        if (!cb || r.isSuccess()) return;
        if (cb->onError) {
            if (r.isNotImplemented())
                cb->onError(
                    {QStringLiteral("NOT_IMPLEMENTED"), QStringLiteral("No stream handler on the native side"), {}});
            else cb->onError({r.errorCode, r.errorMessage, r.errorDetails});
        }
    });
}

void EventStream::cancel(const QVariant& arguments) {
    if (!listening_) return;
    // Cleared before the lifetime check, so the stream ends up stopped even when its engine is
    // gone.
    listening_ = false;
    callbacks_.reset();
    // Gone with its engine: nothing is left to tell.
    if (alive_.expired()) return;
    messenger_->setMessageHandler(name_, {});
    MethodChannel(messenger_, name_).invokeMethod(QStringLiteral("cancel"), arguments);
}

}  // namespace engine
