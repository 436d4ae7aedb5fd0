#pragma once

#include "binary_messenger.h"
#include "standard_codec.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace engine {

// The native side's handle on one listener: events, errors and the end of the stream.
// After endOfStream (or after the listener cancelled) every call does nothing.
class EventSink {
public:
    EventSink(BinaryMessenger* messenger, QString channel);

    void success(const QVariant& event) const;
    void error(const QString& code, const QString& message = {}, const QVariant& details = {}) const;
    void endOfStream() const;
    bool active() const { return *active_; }

private:
    friend class EventChannel;
    BinaryMessenger* messenger_;
    QString channel_;
    std::shared_ptr<bool> active_;
};

struct StreamError {
    QString code;
    QString message;
    QVariant details;
};

struct StreamHandler {
    // Returns an error to refuse the listen.
    std::function<std::optional<StreamError>(const QVariant& arguments, std::shared_ptr<EventSink> sink)> onListen;
    std::function<std::optional<StreamError>(const QVariant& arguments)> onCancel;
};

// Native side of an event channel: answers "listen" and "cancel" and pushes events to the app.
// A second "listen" cancels the first listener before starting the new one.
class EventChannel {
public:
    EventChannel(BinaryMessenger* messenger, QString name) : messenger_(messenger), name_(std::move(name)) {}
    void setStreamHandler(StreamHandler handler) const;

private:
    BinaryMessenger* messenger_;
    QString name_;
};

// App side of an event channel: listen, receive, cancel; listen again after a cancel.
class EventStream {
public:
    struct Callbacks {
        std::function<void(const QVariant& event)> onEvent;
        std::function<void(const StreamError& error)> onError;
        std::function<void()> onDone;
    };

    EventStream(BinaryMessenger* messenger, QString name);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Starts listening (cancelling any earlier listen of this stream first). A refused listen
    // arrives through onError.
    void listen(const QVariant& arguments, Callbacks callbacks);
    void cancel(const QVariant& arguments = {});
    bool listening() const { return listening_; }

private:
    BinaryMessenger* messenger_;
    std::weak_ptr<const void> alive_;  // the messenger's lifetime: a stream may outlive it
    QString name_;
    bool listening_ = false;
    std::shared_ptr<Callbacks> callbacks_;
};

}  // namespace engine
