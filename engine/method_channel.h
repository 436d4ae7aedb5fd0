#pragma once

#include "binary_messenger.h"
#include "standard_codec.h"

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace engine {

// Answers one method call exactly once; later answers are ignored. Dropped unanswered, the call
// answers "not implemented".
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}

    void success(const QVariant& value = {}) const { send(MethodResponse::success(value)); }
    void error(const QString& code, const QString& message = {}, const QVariant& details = {}) const {
        send(MethodResponse::error(code, message, details));
    }
    void notImplemented() const { send(MethodResponse::notImplemented()); }
    void send(const MethodResponse& response) const { reply_(StandardMethodCodec::encodeResponse(response)); }

private:
    BinaryReply reply_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, const MethodResult& result)>;

// A named channel carrying method calls with the standard method codec. Copyable; the handler
// stays registered with the messenger until replaced or cleared.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, QString name)
        : messenger_(messenger),
          alive_(messenger ? messenger->lifetime() : std::weak_ptr<const void>()),
          name_(std::move(name)) {}

    const QString& name() const { return name_; }
    BinaryMessenger* messenger() const { return messenger_; }

    void setMethodCallHandler(MethodCallHandler handler) const;
    void invokeMethod(const QString& method, const QVariant& arguments,
                      std::function<void(const MethodResponse&)> onResponse = {}) const;
    // The awaitable form: resumes on the UI thread with the decoded reply.
    QCoro::Task<MethodResponse> call(const QString& method, QVariant arguments = {}) const;

private:
    // Null once the messenger is gone.
    BinaryMessenger* liveMessenger() const { return alive_.expired() ? nullptr : messenger_; }

    BinaryMessenger* messenger_;
    std::weak_ptr<const void> alive_;
    QString name_;
};

}  // namespace engine
