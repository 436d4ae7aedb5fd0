/*
 * Carries method calls over a binary messenger: outgoing calls are encoded and their replies
 * decoded, incoming ones are decoded and passed to the handler with an object that answers them.
 * The messenger's lifetime is checked before each use. Failing to encode or finding the messenger
 * gone is reported through the response callback, which may therefore run before invokeMethod
 * returns.
 */
#include "method_channel.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace engine {

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    BinaryMessenger* messenger = liveMessenger();
    if (!messenger) return;
    // An empty handler is passed on as empty to clear the channel; wrapped in the lambda below it
    // would count as a handler and throw when called.
    if (!handler) {
        messenger->setMessageHandler(name_, {});
        return;
    }
    messenger->setMessageHandler(name_,
                                 [handler = std::move(handler)](const QByteArray& message, const BinaryReply& reply) {
                                     const auto decoded = StandardMethodCodec::decodeMethodCall(message);
                                     MethodResult result(reply);
                                     if (!decoded.ok) {
                                         result.error(QStringLiteral("BAD_MESSAGE"), decoded.error);
                                         return;
                                     }
                                     handler(decoded.call, result);
                                 });
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 std::function<void(const MethodResponse&)> onResponse) const {
    QByteArray bytes;
    QString error;
    if (!StandardMethodCodec::encodeMethodCall({method, arguments}, bytes, &error)) {
        if (onResponse) onResponse(MethodResponse::error(QStringLiteral("encode-failed"), error));
        return;
    }
    BinaryMessenger* messenger = liveMessenger();
    if (!messenger) {
        if (onResponse) onResponse(MethodResponse::error(QStringLiteral("channel-closed"), name_));
        return;
    }
    BinaryReplyHandler onReply;
    if (onResponse)
        onReply = [onResponse](const QByteArray& reply) { onResponse(StandardMethodCodec::decodeResponse(reply)); };
    messenger->send(name_, bytes, std::move(onReply));
}

namespace {
// Turns the response callback into a signal that a coroutine can await. The response is stored
// before the signal, as the resumed coroutine reads it from here.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    void finish(const MethodResponse& r) {
        response = r;
        emit done();
    }
    MethodResponse response;
signals:
    void done();
};
}  // namespace

QCoro::Task<MethodResponse> MethodChannel::call(const QString& method, QVariant arguments) const {
    auto waiter = std::make_unique<ResponseWaiter>();
    // The coroutine may be destroyed before the reply comes. The callback tests the guard before
    // it touches finished, which lives in the same coroutine frame.
    QPointer<ResponseWaiter> guard(waiter.get());
    bool finished = false;
    invokeMethod(method, arguments, [guard, &finished](const MethodResponse& r) {
        if (!guard) return;
        finished = true;
        guard->finish(r);
    });
    // A failed encode answers inside invokeMethod, so done has already been emitted and awaiting
    // it now would not resume.
    if (!finished) co_await qCoro(waiter.get(), &ResponseWaiter::done);
    co_return waiter->response;
}

}  // namespace engine

#include "method_channel.moc"
