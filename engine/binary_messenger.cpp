#include "binary_messenger.h"

#include <QMetaObject>

#include <atomic>

namespace engine {

struct BinaryReply::State {
    explicit State(std::function<void(const QByteArray&)> d) : deliver(std::move(d)) {}
    ~State() {
        if (!answered.exchange(true) && deliver) deliver(QByteArray());
    }
    std::function<void(const QByteArray&)> deliver;
    std::atomic<bool> answered{false};
};

BinaryReply::BinaryReply(std::function<void(const QByteArray&)> deliver)
    : state_(std::make_shared<State>(std::move(deliver))) {}

void BinaryReply::operator()(const QByteArray& reply) const {
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->deliver) state_->deliver(reply);
}

class MessengerHub::Endpoint : public BinaryMessenger {
public:
    explicit Endpoint(MessengerHub* hub) : hub_(hub) {}

    void setPeer(Endpoint* peer) { peer_ = peer; }

    void send(const QString& channel, const QByteArray& message, BinaryReplyHandler onReply) override {
        QPointer<MessengerHub> hub(hub_);
        Endpoint* peer = peer_;
        QMetaObject::invokeMethod(
            hub_,
            [hub, peer, channel, message, onReply]() {
                if (!hub) return;
                // The reply goes back through the queue too, so a handler that answers at once
                // still answers after the send returned.
                BinaryReply reply([hub, onReply](const QByteArray& bytes) {
                    if (!onReply || !hub) return;
                    QMetaObject::invokeMethod(
                        hub, [onReply, bytes]() { onReply(bytes); }, Qt::QueuedConnection);
                });
                peer->deliver(channel, message, reply);
            },
            Qt::QueuedConnection);
    }

    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override {
        if (handler) handlers_.insert(channel, std::make_shared<BinaryMessageHandler>(std::move(handler)));
        else handlers_.remove(channel);
    }

    void deliver(const QString& channel, const QByteArray& message, const BinaryReply& reply) {
        auto it = handlers_.constFind(channel);
        if (it == handlers_.constEnd()) {
            reply(QByteArray());  // no handler: not implemented
            return;
        }
        // Keep the handler alive while it runs, even if it replaces itself.
        std::shared_ptr<BinaryMessageHandler> handler = it.value();
        (*handler)(message, reply);
    }

private:
    MessengerHub* hub_;
    Endpoint* peer_ = nullptr;
    QHash<QString, std::shared_ptr<BinaryMessageHandler>> handlers_;
};

MessengerHub::MessengerHub(QObject* parent)
    : QObject(parent), native_(std::make_unique<Endpoint>(this)), app_(std::make_unique<Endpoint>(this)) {
    native_->setPeer(app_.get());
    app_->setPeer(native_.get());
}

MessengerHub::~MessengerHub() = default;

BinaryMessenger* MessengerHub::nativeSide() const { return native_.get(); }
BinaryMessenger* MessengerHub::appSide() const { return app_.get(); }

}  // namespace engine
