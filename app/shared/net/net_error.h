#pragma once

#include <QString>

#include <exception>
#include <string>

namespace grpc {
class Status;
}

namespace net {

// gRPC status codes by name (the numbers are the wire values).
enum class StatusCode : int {
    Ok = 0,
    Cancelled = 1,
    Unknown = 2,
    InvalidArgument = 3,
    DeadlineExceeded = 4,
    NotFound = 5,
    AlreadyExists = 6,
    PermissionDenied = 7,
    ResourceExhausted = 8,
    FailedPrecondition = 9,
    Aborted = 10,
    OutOfRange = 11,
    Unimplemented = 12,
    Internal = 13,
    Unavailable = 14,
    DataLoss = 15,
    Unauthenticated = 16,
};

// "OK", "CANCELLED", ... ; "CODE_<n>" for a value outside 0..16.
QString statusCodeName(int code);

// A failed manager call or connection step, as the call wrapper and the interceptors see it.
//  - Status: the call ended with a gRPC status other than OK.
//  - Exception: an expected failure of our own (a timeout of a stage, "not ready", a state error).
//  - Internal: a fault of the program itself (a bug); never refreshed, reconnected or re-judged.
class NetError {
public:
    enum class Kind { Status, Exception, Internal };

    NetError() = default;
    static NetError status(int code, QString message, QString details = {});
    static NetError fromStatus(const grpc::Status& status);
    static NetError exception(QString text);
    static NetError internal(QString text);

    Kind kind() const { return kind_; }
    bool isStatus() const { return kind_ == Kind::Status; }
    bool isException() const { return kind_ != Kind::Internal; }
    int code() const { return code_; }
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
