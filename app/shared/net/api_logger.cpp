/*
 * Turns the record of one manager call into a framed block of text and writes it line by line to
 * the debug log. Each message in the record goes through protobuf's JSON converter and then Qt's
 * JSON types, where values under hidden names give way to their lengths before printing. If the
 * conversion or the parsing back fails, a text form is printed from a scrubbed copy, and that
 * route consults the same set of names. The printer for indented output is written by hand;
 * compact output comes from Qt.
 */
#include "shared/net/api_logger.h"

#include "shared/net/net_error.h"
#include "shared/net/net_services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

namespace net {
namespace {

const QString kLine = QString(60, QChar(0x2550));  // ═

// A string counts its UTF-16 units. Other values are measured as compact JSON inside a one-element
// array, less the two brackets: true becomes [true], 6 characters, so the length given is 4.
QString withheld(const QJsonValue& v) {
    const qsizetype n = v.isString()
                            ? v.toString().size()
                            : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).size() - 2;
    return QStringLiteral("<hidden, length %1>").arg(n);
}

// Built once, on first use. Both iterators must come from the same list, which holds because
// hiddenFieldNames() returns a reference to one static object; returning it by value would break
// this constructor.
const QSet<QString>& hiddenSet() {
    static const QSet<QString> s(ApiLogger::hiddenFieldNames().cbegin(), ApiLogger::hiddenFieldNames().cend());
    return s;
}

// Walks the whole tree and returns a changed copy. A scalar under a hidden name is replaced, while
// an object or array is entered so that the names nested inside it are checked too.
QJsonValue redact(const QJsonValue& v) {
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (hiddenSet().contains(it.key()) && !it.value().isObject() && !it.value().isArray()) {
                // Assigning through the iterator writes into the local copy, so the caller's value
                // stays as it was.
                it.value() = withheld(it.value());
            } else {
                it.value() = redact(it.value());
            }
        }
        return o;
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) a[i] = redact(a[i]);
        return a;
    }
    return v;
}

// QJsonDocument takes only an object or array at its root, so the scalar is wrapped in an array
// and the brackets are cut off again. Quotes and escapes come out right this way: the text a"b is
// printed as "a\"b".
QString scalarText(const QJsonValue& v) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Appends to the output without padding the first line, because the caller has already written the
// padding or the key. With indent 2 and depth 1, members start at column 4 and the closing bracket
// at column 2.
void printIndented(const QJsonValue& v, int indent, int depth, QString* out) {
    const QString pad(indent * (depth + 1), QLatin1Char(' '));
    const QString closePad(indent * depth, QLatin1Char(' '));
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.isEmpty()) {
            *out += QStringLiteral("{}");
            return;
        }
        *out += QStringLiteral("{\n");
        int i = 0;
        for (auto it = o.begin(); it != o.end(); ++it, ++i) {
            *out += pad + scalarText(it.key()) + QStringLiteral(": ");
            printIndented(it.value(), indent, depth + 1, out);
            if (i + 1 < o.size()) *out += QLatin1Char(',');
            *out += QLatin1Char('\n');
        }
        *out += closePad + QLatin1Char('}');
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (a.isEmpty()) {
            *out += QStringLiteral("[]");
            return;
        }
        *out += QStringLiteral("[\n");
        for (qsizetype i = 0; i < a.size(); ++i) {
            *out += pad;
            printIndented(a[i], indent, depth + 1, out);
            if (i + 1 < a.size()) *out += QLatin1Char(',');
            *out += QLatin1Char('\n');
        }
        *out += closePad + QLatin1Char(']');
    } else {
        *out += scalarText(v);
    }
}

QString debugTextRedacted(const google::protobuf::Message& message) {
    // Debug text form with hidden fields blanked: printed from a copy whose credential strings
    // are replaced through reflection.
    std::unique_ptr<google::protobuf::Message> copy(message.New());
    // The record shares its message as const, so the scrubbing works on a copy.
    copy->CopyFrom(message);
    // A std::function rather than a plain lambda, since the body calls itself for nested messages.
    std::function<void(google::protobuf::Message*)> scrub = [&](google::protobuf::Message* m) {
        const auto* refl = m->GetReflection();
        std::vector<const google::protobuf::FieldDescriptor*> fields;
        // ListFields gives only the fields that are present, so the Mutable calls below never
        // create an empty submessage that would then be printed.
        refl->ListFields(*m, &fields);
        for (const auto* f : fields) {
            if (f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
                if (f->is_repeated()) {
                    for (int i = 0; i < refl->FieldSize(*m, f); ++i) scrub(refl->MutableRepeatedMessage(m, f, i));
                } else {
                    scrub(refl->MutableMessage(m, f));
                }
            } else if (f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_STRING && !f->is_repeated() &&
                       hiddenSet().contains(QString::fromStdString(f->json_name()))) {
                // The length here is in UTF-8 bytes, so text outside ASCII can show a larger
                // number than withheld() gives.
                refl->SetString(m, f, "<hidden, length " + std::to_string(refl->GetString(*m, f).size()) + ">");
            }
        }
    };
    scrub(copy.get());
    std::string text;
    google::protobuf::TextFormat::Printer printer;
    // Keeps the result on one line, which fits behind a single frame edge. This mode leaves a
    // space at the end, hence the trimming.
    printer.SetSingleLineMode(true);
    printer.PrintToString(*copy, &text);
    return QString::fromStdString(text).trimmed();
}

}  // namespace

const QStringList& ApiLogger::hiddenFieldNames() {
    static const QStringList names{
        QStringLiteral("accessToken"),
        QStringLiteral("refreshToken"),
        QStringLiteral("flowToken"),
        QStringLiteral("idToken"),
        QStringLiteral("googleIdToken"),
        QStringLiteral("appleIdToken"),
        QStringLiteral("secret"),
        QStringLiteral("totpSecret"),
        QStringLiteral("authUri"),
        QStringLiteral("password"),
        QStringLiteral("oldPassword"),
        QStringLiteral("newPassword"),
        // Verification codes and every picture of a secret (the TOTP QR code) are secrets too.
        QStringLiteral("code"),
        QStringLiteral("wechatCode"),
        QStringLiteral("qrPng"),
        QStringLiteral("totpImage"),
    };
    return names;
}

QString ApiLogger::messageToJson(const google::protobuf::Message& message, int indent) {
    std::string json;
    google::protobuf::util::JsonPrintOptions options;
    // Makes the converter write lower camel case names, the spelling used in the hidden list. With
    // the proto names kept, access_token would not match accessToken.
    options.preserve_proto_field_names = false;
    if (!google::protobuf::util::MessageToJsonString(message, &json, options).ok()) return debugTextRedacted(message);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    if (err.error != QJsonParseError::NoError) return debugTextRedacted(message);
    const QJsonValue redacted = redact(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    if (indent <= 0) {
        return redacted.isObject()
                   ? QString::fromUtf8(QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact))
                   : QString::fromUtf8(QJsonDocument(redacted.toArray()).toJson(QJsonDocument::Compact));
    }
    QString out;
    printIndented(redacted, indent, 0, &out);
    return out;
}

QStringList ApiLogger::format(const GrpcApiLog& r) {
    QString sign;
    // A record with an error counts as unanswered even if it has a code. Otherwise 0 gets the
    // check mark, 5 the warning sign and 16 the cross.
    const bool answered = !r.error.has_value() && r.code.has_value();
    if (answered && *r.code == 0) sign = QStringLiteral("✅");
    else if (answered && *r.code >= 1 && *r.code <= 15) sign = QStringLiteral("⚠️");
    else sign = QStringLiteral("❌");

    QString status;
    if (!r.code.has_value()) status = QStringLiteral("UNKNOWN");
    else if (!r.statusMessage.has_value()) status = statusCodeName(*r.code);
    else status = QString::number(*r.code) + QLatin1Char(' ') + *r.statusMessage;

    QStringList lines;
    lines << QStringLiteral("╔") + kLine;
    lines
        << QStringLiteral("║ ➡️ gRPC | 🔗 %1 | %2 %3 | ⏱ %4ms").arg(r.apiName, sign, status).arg(r.elapsedMs);
    lines << QStringLiteral("╠") + kLine;
    // Remembers whether a section came before, so that the response gets a separator only when
    // there is something to separate.
    bool printedParams = false;
    if (r.params) {
        if (r.hiddenParams) {
            lines << QStringLiteral("║ Params [参数已隐藏]");
        } else {
            lines << QStringLiteral("║ Params");
            lines << QStringLiteral("║ ") + messageToJson(*r.params, 0);
        }
        printedParams = true;
    }
    if (r.response && !r.error.has_value()) {
        if (printedParams) lines << QStringLiteral("╠") + kLine;
        lines << QStringLiteral("║ Response");
        // Line breaks inside JSON strings are escaped, so splitting cuts only where the printer
        // broke the line and each piece gets its frame edge.
        for (const QString& l : messageToJson(*r.response, 2).split(QLatin1Char('\n')))
            lines << QStringLiteral("║ ") + l;
    }
    if (r.error.has_value()) {
        lines << QStringLiteral("╠ Error");
        if (r.errorCode && !r.errorCode->isEmpty()) lines << QStringLiteral("║ code: ") + *r.errorCode;
        if (r.traceId && !r.traceId->isEmpty()) lines << QStringLiteral("║ trace_id: ") + *r.traceId;
        lines << QStringLiteral("║ ") + *r.error;
    }
    lines << QStringLiteral("╚") + kLine;
    return lines;
}

void ApiLogger::log(const GrpcApiLog& record) {
    // A failure while formatting or printing is dropped here, so that logging cannot make the call
    // it describes fail.
    try {
        for (const QString& line : format(record)) netDebug(line, QStringLiteral("ApiLogger"));
    } catch (...) {}
}

}  // namespace net
