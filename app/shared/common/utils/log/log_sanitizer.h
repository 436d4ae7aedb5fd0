#pragma once

#include "shared/common/utils/log/log_types.h"

#include <QString>

#include <optional>

namespace doro {

// The pure text rules of the logger: the short console form of a line, the stricter file form
// (English only, redacted, one line) and the filter for noisy INFO lines. Nothing here touches
// the disk; every function may run on any thread.
class LogSanitizer {
public:
    // A file message is cut to this many UTF-16 units before any rule runs on it.
    static constexpr qsizetype kMaxFileMessageLength = 8192;

    // Trims and strips one leading run of marker symbols with the blanks after it.
    static QString sanitizeMessage(const QString& message);
    // "APP" for a blank or Chinese tag, else its flow tag, else the tag in upper case when it is
    // shorter than 25 characters, else "APP".
    static QString normalizeTag(const QString& tag);
    // The flow tag of an already lower-cased text, or none.
    static std::optional<QString> matchFlowTag(const QString& lowerText);
    // The flow tag of tag + message, else normalizeTag(tag).
    static QString normalizeFileTag(const QString& tag, const QString& message);
    // One redacted English line; never empty ("Log event").
    static QString sanitizeFileMessage(const QString& message);
    // The fixed English summary of a message that holds Chinese.
    static QString englishFileSummary(const QString& text);
    // Hides the values of sensitive keys and key phrases ("private key: x"; credentials under any
    // prefix, in JSON, escaped JSON, printed maps and dictionaries; an error code after "code"
    // stays), auth-scheme credentials, JSON web tokens, user info in URLs, port values, IPv4 and
    // bracketed IPv6 addresses, in one linear pass.
    static QString redactFileFields(const QString& text);
    // True for the periodic chatter that never reaches the file at INFO level.
    static bool shouldSkipNoisyFileLog(const QString& fileMessage);

    static bool containsChinese(const QString& text);
    // The level of a message logged without one.
    static LogLevel inferLevel(const QString& message);
};

}  // namespace doro
