/*
 * Recognises a JSON error object inside a gRPC status message and turns it into a struct whose
 * meta values are all text. Parsing is strict about the code, reason and trace id, and lenient
 * about meta. The NetError overload filters out non-status errors and hands the rest to the
 * overload that parses. The stored code and meta then feed the localized message.
 */
#include "shared/net/grpc_error_envelope.h"

#include "shared/net/error_code_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace net {
namespace {

// Flattens one meta value to text: 3.0 becomes "3", 2.5 stays "2.5", and nested arrays or objects
// become compact JSON.
QString jsonToText(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double d = v.toDouble();
            // Whole numbers within the 64-bit range print without a fraction; others (and values a
            // cast could not hold) as doubles.
            if (std::abs(d) < 9.2e18 && d == std::trunc(d)) return QString::number(static_cast<qint64>(d));
            // The default format keeps six significant digits, so 1234567.5 prints as
            // "1.23457e+06".
            return QString::number(d);
        }
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        default:
            return {};
    }
}

// A string, null or absent; anything else fails the parse.
bool readOptionalText(const QJsonObject& o, const char* key, std::optional<QString>* out) {
    const QJsonValue v = o.value(QLatin1String(key));
    // Success without touching *out, so the optional stays empty; a present but empty string does
    // set it.
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    *out = v.toString();
    return true;
}

}  // namespace

std::optional<GrpcErrorEnvelope> GrpcErrorEnvelope::tryParse(int statusCode, const QString& message) {
    if (statusCode == grpc::StatusCode::UNAVAILABLE) return std::nullopt;
    const QString text = message.trimmed();
    // A cheap look at the outer braces spares ordinary status messages the JSON parse.
    if (!text.startsWith(QLatin1Char('{')) || !text.endsWith(QLatin1Char('}'))) return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue code = o.value(QLatin1String("code"));
    // The code is the one required field: missing, non-string or empty means this is no envelope.
    if (!code.isString() || code.toString().isEmpty()) return std::nullopt;

    GrpcErrorEnvelope env;
    env.code = code.toString();
    if (!readOptionalText(o, "reason", &env.reason)) return std::nullopt;
    if (!readOptionalText(o, "trace_id", &env.traceId)) return std::nullopt;
    const QJsonValue meta = o.value(QLatin1String("meta"));
    // A meta of another type is ignored and the envelope still counts, whereas a numeric reason
    // rejects it. With {"a":3,"b":null} the map holds just a = "3".
    if (meta.isObject()) {
        const QJsonObject m = meta.toObject();
        for (auto it = m.begin(); it != m.end(); ++it)
            if (!it.value().isNull()) env.meta.insert(it.key(), jsonToText(it.value()));
    }
    return env;
}

std::optional<GrpcErrorEnvelope> GrpcErrorEnvelope::tryParse(const NetError& error) {
    if (!error.isStatus()) return std::nullopt;
    return tryParse(error.code(), error.message());
}

QString GrpcErrorEnvelope::localizedMessage(const QString& language) const {
    return ErrorCodeMessages::localize(code, language, meta);
}

}  // namespace net
