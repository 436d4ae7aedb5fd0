/*
 * Builds the error values that manager calls fail with, and moves them through exceptions. Each
 * factory fixes the kind, which later decides how the error is printed and judged. NetException
 * carries such a value up through coroutines, and netErrorFromCurrentException() turns whatever
 * was caught back into one.
 */
#include "shared/net/net_error.h"

#include <grpcpp/support/status.h>

namespace net {

QString statusCodeName(int code) {
    static const char* const names[] = {
        "OK",        "CANCELLED",       "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
        "NOT_FOUND", "ALREADY_EXISTS",  "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
        "ABORTED",   "OUT_OF_RANGE",    "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
        "DATA_LOSS", "UNAUTHENTICATED",
    };
    // The table is indexed by the code itself, so its order must follow gRPC's numbering: 14 gives
    // UNAVAILABLE, while 17 falls through to CODE_17.
    if (code >= 0 && code <= 16) return QString::fromLatin1(names[code]);
    return QStringLiteral("CODE_%1").arg(code);
}

NetError NetError::status(int code, QString message, QString details) {
    NetError e;
    e.kind_ = Kind::Status;
    e.code_ = code;
    e.message_ = std::move(message);
    e.details_ = std::move(details);
    return e;
}

NetError NetError::fromStatus(const grpc::Status& status) {
    // Binary status details are not text; only their presence is kept.
    QString details;
    if (!status.error_details().empty()) details = QStringLiteral("<%1 bytes>").arg(status.error_details().size());
    return NetError::status(static_cast<int>(status.error_code()), QString::fromStdString(status.error_message()),
                            details);
}

NetError NetError::exception(QString text) {
    NetError e;
    e.kind_ = Kind::Exception;
    e.message_ = std::move(text);
    return e;
}

NetError NetError::timeout(QString text) {
    NetError e;
    e.kind_ = Kind::Timeout;
    // isTimeout() is true for this error, but hasCode(DEADLINE_EXCEEDED) stays false because it
    // also demands the Status kind.
    e.code_ = grpc::StatusCode::DEADLINE_EXCEEDED;
    e.message_ = std::move(text);
    return e;
}

NetError NetError::internal(QString text) {
    NetError e;
    e.kind_ = Kind::Internal;
    e.message_ = std::move(text);
    return e;
}

QString NetError::toString() const {
    if (kind_ != Kind::Status) return message_;
    // The three texts are filled in by one arg() call, so a "%1" inside a server's message is not
    // taken for a placeholder.
    return QStringLiteral("gRPC Error (code: %1, codeName: %2, message: %3, details: %4)")
        .arg(code_)
        .arg(statusCodeName(code_), message_, details_.isEmpty() ? QStringLiteral("[]") : details_);
}

// The text is built here because what() is noexcept and returns a pointer into it; error_ must
// stay declared before what_, which reads it.
NetException::NetException(NetError error) : error_(std::move(error)), what_(error_.toString().toStdString()) {}

NetError netErrorFromCurrentException() {
    try {
        // Call this only inside a catch block: rethrowing with no active exception ends the
        // process. NetException must be caught before its base std::exception, or its error would
        // be reduced to an internal one.
        throw;
    } catch (const NetException& e) {
        return e.error();
    } catch (const std::exception& e) {
        return NetError::internal(QString::fromUtf8(e.what()));
    } catch (...) {
        return NetError::internal(QStringLiteral("unknown error"));
    }
}

}  // namespace net
