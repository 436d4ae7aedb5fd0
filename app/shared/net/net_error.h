#pragma once

#include <QString>

#include <grpcpp/support/status_code_enum.h>

#include <exception>
#include <string>

namespace grpc {
class Status;
}

namespace net {

// "OK", "CANCELLED", ... ; "CODE_<n>" for a value outside 0..16.
QString statusCodeName(int code);

// A failed manager call or connection step, as the call wrapper and the interceptors see it.
//  - Status: the call ended with a gRPC status other than OK.
//  - Exception: an expected failure of our own ("not ready", a state error).
//  - Timeout: a stage of our own ran out of time; carries DEADLINE_EXCEEDED as its code.
//  - Internal: a fault of the program itself (a bug); never refreshed, reconnected or re-judged.
class NetError {
public:
    enum class Kind { Status, Exception, Timeout, Internal };

    NetError() = default;
    static NetError status(int code, QString message, QString details = {});
    static NetError fromStatus(const grpc::Status& status);
    static NetError exception(QString text);
    static NetError timeout(QString text);
    static NetError internal(QString text);

    Kind kind() const { return kind_; }
    bool isStatus() const { return kind_ == Kind::Status; }
    bool isException() const { return kind_ != Kind::Internal; }
    int code() const { return code_; }
    grpc::StatusCode statusCode() const { return static_cast<grpc::StatusCode>(code_); }
    bool hasCode(grpc::StatusCode code) const { return isStatus() && statusCode() == code; }
    // A status DEADLINE_EXCEEDED or a timeout of our own.
    bool isTimeout() const { return kind_ == Kind::Timeout || hasCode(grpc::StatusCode::DEADLINE_EXCEEDED); }
    const QString& message() const { return message_; }
    const QString& details() const { return details_; }

    // The error's full description: for a status "gRPC Error (code: 14, codeName: UNAVAILABLE,
    // message: ..., details: ...)", else the text it was made with.
    QString toString() const;

private:
    Kind kind_ = Kind::Exception;
    int code_ = 0;
    QString message_;
    QString details_;
};

// Carries a NetError through coroutines (co_await rethrows it).
class NetException : public std::exception {
public:
    explicit NetException(NetError error);
    const NetError& error() const { return error_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    NetError error_;
    std::string what_;
};

// Turns whatever a call threw into a NetError: NetException keeps its error, any other
// std::exception (or anything else) is an internal fault.
NetError netErrorFromCurrentException();

}  // namespace net
