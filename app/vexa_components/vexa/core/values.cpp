/*
 * Classifies and converts loosely typed variants without failing: a value that does not fit gives
 * an empty result, false or a bound. The type tests at the top feed the converters below them, and
 * integerOf() goes through textOf(), so the text form of a number also decides whether it counts
 * as an integer.
 */
#include "vexa_components/vexa/core/values.h"

#include <QVariantHash>

#include <algorithm>
#include <cmath>

namespace vexa {

bool isNone(const QVariant& value) {
    return !value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr;
}

bool isMap(const QVariant& value) {
    const int t = value.typeId();
    return t == QMetaType::QVariantMap || t == QMetaType::QVariantHash;
}

bool isList(const QVariant& value) {
    const int t = value.typeId();
    return t == QMetaType::QVariantList || t == QMetaType::QStringList;
}

// Booleans are left out on purpose of the type list, so numberOf(true) gives none rather than 1.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

QString textOf(const QVariant& value) {
    if (isNone(value)) return {};
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QMetaType::Double:
        case QMetaType::Float:
            // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3", and 2.0
            // gives "2" without a fraction.
            return QString::number(value.toDouble(), 'g', 15);
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            return QStringLiteral("{...}");
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return QStringLiteral("[...]");
        default:
            return value.toString();
    }
}

QVariantMap asJsonMap(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap) return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap out;
        for (auto it = hash.begin(); it != hash.end(); ++it) out.insert(it.key(), it.value());
        return out;
    }
    return {};
}

double clampSafe(double value, double lo, double hi) {
    // NaN fails every comparison and would pass through min and max unchanged, so it is caught
    // first.
    if (std::isnan(value)) return lo;
    // Crossed bounds collapse onto the lower one: clampSafe(5, 8, 3) gives 8.
    if (hi < lo) hi = lo;
    return std::min(std::max(value, lo), hi);
}

int clampSafe(int value, int lo, int hi) {
    if (hi < lo) hi = lo;
    return std::min(std::max(value, lo), hi);
}

std::optional<double> numberOf(const QVariant& value) {
    if (isNumber(value)) return value.toDouble();
    if (isText(value)) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        // Qt also parses "inf" and "nan" from text, and those are refused here; a numeric variant
        // is returned unchecked.
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

std::optional<int> integerOf(const QVariant& value) {
    if (isNone(value)) return std::nullopt;
    bool ok = false;
    // Through the text form 2.0 reads as "2" and is accepted, while 2.5 and true give none.
    const int n = textOf(value).trimmed().toInt(&ok);
    if (ok) return n;
    return std::nullopt;
}

bool flagOf(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // The match is exact, so "True", "1" and the number 1 are all false.
    return isText(value) && value.toString() == QLatin1String("true");
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int px(double v) { return int(std::lround(v)); }

}  // namespace vexa
