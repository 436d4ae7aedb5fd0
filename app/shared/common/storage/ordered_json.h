#pragma once

#include "kit/ordered_map.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace doro {

using kit::OrderedMap;

// JSON text <-> values, exact both ways: a number written without a fraction or exponent reads
// as an integer (int, qlonglong when it does not fit, qulonglong above qlonglong), any other
// number as a double, and a double is always written with a fraction or exponent ("1.0"). Text
// that RFC 8259 rejects is refused, and so is what cannot be kept exactly (an integer beyond 64
// bits, a real beyond the double range, a string with an unpaired surrogate).
//
// Value model: null (invalid QVariant or nullptr), bool, integer, finite double, QString,
// QVariantList, and objects (OrderedMap when read; OrderedMap, QVariantMap or QVariantHash when
// written).
class OrderedJson {
public:
    // The value in the store's own shape: objects become OrderedMaps, string lists and other
    // lists QVariantLists, integers int, qlonglong or qulonglong. None when a part has no exact
    // JSON form.
    static std::optional<QVariant> normalize(const QVariant& value);
    // For callers: OrderedMaps become QVariantMaps, everything else as is.
    static QVariant toPlain(const QVariant& value);

    // Indented JSON text; none when a part has no exact JSON form.
    static std::optional<QByteArray> serialize(const QVariant& value);
    // None, with `error` set, when the text is not exactly one JSON value.
    static std::optional<QVariant> parse(const QByteArray& text, QString* error = nullptr);
};

}  // namespace doro
