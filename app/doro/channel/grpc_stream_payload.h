#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Reading the "data" of a native control-stream event. A map may come as a map or as UTF-8 JSON
// bytes of an object; bytes as a byte array or a list of integers 0..255. Anything else is none.
namespace grpc_stream_payload {

std::optional<QVariantMap> asMap(const QVariant& value);
std::optional<QByteArray> asBytes(const QVariant& value);
// An integer, a real (truncated) or decimal text; none otherwise.
std::optional<qint64> asInteger(const QVariant& value);
// A number as asInteger, but a real keeps its fraction.
std::optional<double> asNumber(const QVariant& value);
// Text only; none for anything else.
std::optional<QString> asText(const QVariant& value);
// Standard base64 with padding; none for any other character or a bad length.
std::optional<QByteArray> decodeBase64(const QString& text);
// The type of a value for log lines ("map", "bytes", "text", ...).
QString typeName(const QVariant& value);

}  // namespace grpc_stream_payload
