/*
 * Turns loosely typed event values into definite C++ types, giving nullopt rather than a default
 * when a value does not fit. Decisions rest on the type stored in the QVariant, not on what Qt
 * could convert it to. The readers build on each other: asMap goes through asBytes for JSON, and
 * asInteger falls back on asNumber. They share no state, so call order does not matter.
 */
#include "doro/channel/grpc_stream_payload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QVariantList>

#include <cmath>
#include <limits>

namespace grpc_stream_payload {

namespace {
// A bool is not in the list, so true is not read as 1.
bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}
bool isReal(const QVariant& v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }
}  // namespace

std::optional<QByteArray> asBytes(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray();
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        QByteArray out;
        out.reserve(list.size());
        for (const QVariant& item : list) {
            // One bad item rejects the whole list, so a caller never gets partial bytes; an empty
            // list gives an empty array, not nullopt.
            if (!isInteger(item)) return std::nullopt;
            const qint64 b = item.toLongLong();
            if (b < 0 || b > 255) return std::nullopt;
            out.append(static_cast<char>(b));
        }
        return out;
    }
    return std::nullopt;
}

std::optional<QVariantMap> asMap(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap) return value.toMap();
    const auto bytes = asBytes(value);
    if (!bytes) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    // Valid JSON with an array at the top is refused too.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object().toVariantMap();
}

std::optional<double> asNumber(const QVariant& value) {
    if (isInteger(value)) return static_cast<double>(value.toLongLong());
    if (isReal(value)) {
        const double d = value.toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

std::optional<qint64> asInteger(const QVariant& value) {
    // Returned before any use of double, which would round integers beyond 2^53.
    if (isInteger(value)) return value.toLongLong();
    const auto d = asNumber(value);
    if (!d) return std::nullopt;
    const double t = std::trunc(*d);
    // The maximum rounds up to 2^63 as a double, so >= is needed to keep the cast defined; the
    // minimum, -2^63, is exact and allowed. "-3.9" becomes -3.
    if (t < static_cast<double>(std::numeric_limits<qint64>::min()) ||
        t >= static_cast<double>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return static_cast<qint64>(t);
}

std::optional<QString> asText(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    return std::nullopt;
}

std::optional<QByteArray> decodeBase64(const QString& text) {
    const auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The length test insists on full padding: "QUg=" decodes to "AH", "QUg" is refused.
    if (!result || text.size() % 4 != 0) return std::nullopt;
    return *result;
}

QString typeName(const QVariant& value) {
    // An invalid QVariant has no type name to convert.
    if (!value.isValid()) return QStringLiteral("null");
    return QString::fromLatin1(value.typeName());
}

}  // namespace grpc_stream_payload
