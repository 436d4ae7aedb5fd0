#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace engine {

// Answers one message. Calling it a second time does nothing; a reply that is dropped unanswered
// answers with an empty message (not implemented), so a caller is never left waiting.
class BinaryReply {
public:
    BinaryReply() = default;
    explicit BinaryReply(std::function<void(const QByteArray&)> deliver);

    void operator()(const QByteArray& reply) const;
    explicit operator bool() const { return static_cast<bool>(state_); }

private:
    struct State;
    std::shared_ptr<State> state_;
};

using BinaryReplyHandler = std::function<void(const QByteArray& reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, const BinaryReply& reply)>;

// One side of the channel layer. A message sent here is delivered to the handler that the other
// side registered for the channel; the reply travels back the same way.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    virtual void send(const QString& channel, const QByteArray& message, BinaryReplyHandler onReply = {}) = 0;
    // A null handler removes the channel's handler.
    virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) = 0;

    // Expires when this messenger is destroyed: a channel that outlives its engine finds out
    // instead of calling into freed memory.
    std::weak_ptr<const void> lifetime() const { return lifetime_; }

private:
    std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
};

// The two ends (native and app) of one engine's messenger. Every message and every reply is
// delivered on the hub's thread (the UI thread) through the event queue, in the order sent.
class MessengerHub : public QObject {
    Q_OBJECT
public:
    explicit MessengerHub(QObject* parent = nullptr);
    ~MessengerHub() override;

    BinaryMessenger* nativeSide() const;
    BinaryMessenger* appSide() const;

private:
    class Endpoint;
    std::unique_ptr<Endpoint> native_;
    std::unique_ptr<Endpoint> app_;
};

}  // namespace engine
