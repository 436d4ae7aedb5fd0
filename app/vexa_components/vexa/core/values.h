#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace vexa {

// "None" is an invalid variant or one holding a null pointer.
bool isNone(const QVariant& value);
bool isMap(const QVariant& value);
bool isList(const QVariant& value);
bool isNumber(const QVariant& value);
bool isText(const QVariant& value);

// The usual text form of a value; none gives the empty text.
QString textOf(const QVariant& value);

// The value read as a map with text keys: a text-keyed map unchanged, any other map with its keys
// turned into text, anything else an empty map.
QVariantMap asJsonMap(const QVariant& value);

// Bounds that may cross: the upper bound is raised to the lower one first.
double clampSafe(double value, double lo, double hi);
int clampSafe(int value, int lo, int hi);

// A real number from a number or numeric text.
std::optional<double> numberOf(const QVariant& value);
// An integer from an integer or integer text (no fraction).
std::optional<int> integerOf(const QVariant& value);

// true for the boolean true or the text "true".
bool flagOf(const QVariant& value);

// A length rounded to whole pixels.
int px(double v);

}  // namespace vexa
