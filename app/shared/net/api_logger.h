#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace google::protobuf {
class Message;
}

namespace net {

// One manager call as the API log prints it.
struct GrpcApiLog {
    QString apiName;
    std::optional<int> code;  // 0 on success, the status code, none for other errors
    std::optional<QString> statusMessage;
    qint64 elapsedMs = 0;
    std::shared_ptr<const google::protobuf::Message> params;
    std::shared_ptr<const google::protobuf::Message> response;
    std::optional<QString> error;
    std::optional<QString> errorCode;  // the envelope's code
    std::optional<QString> traceId;
    bool hiddenParams = false;
};

// Prints one framed block per call at debug level (console only).
class ApiLogger {
public:
    static void log(const GrpcApiLog& record);
    // The block's lines, as log() prints them.
    static QStringList format(const GrpcApiLog& record);

    // Proto3 JSON of a message with every credential field replaced by its length;
    // `indent` 0 gives one compact line. Falls back to the message's debug text.
    static QString messageToJson(const google::protobuf::Message& message, int indent);
    // Field names (JSON names) whose values never appear in the log.
    static const QStringList& hiddenFieldNames();
};

}  // namespace net
