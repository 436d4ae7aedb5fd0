#pragma once

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace doro {

// A JSON object that keeps its keys in insertion order (QVariantMap sorts them). Replacing the
// value of a known key keeps its place.
class OrderedMap {
public:
    OrderedMap() = default;

    bool contains(const QString& key) const { return values_.contains(key); }
    QVariant value(const QString& key) const { return values_.value(key); }
    void insert(const QString& key, const QVariant& value);
    bool remove(const QString& key);
    const QStringList& keys() const { return keys_; }
    qsizetype size() const { return keys_.size(); }
    bool isEmpty() const { return keys_.isEmpty(); }
    void clear();

    // Sorted copy; nested ordered maps become QVariantMaps too.
    QVariantMap toVariantMap() const;
    static OrderedMap fromVariantMap(const QVariantMap& map);

    bool operator==(const OrderedMap& other) const { return keys_ == other.keys_ && values_ == other.values_; }

private:
    QStringList keys_;
    QHash<QString, QVariant> values_;
};

// JSON text <-> values, keeping integers apart from reals: a number written without a fraction
// or exponent reads as an integer (int, or qlonglong when it does not fit), any other number as a
// double, and a double is always written with a fraction or exponent ("1.0").
//
// Value model: null (invalid QVariant or nullptr), bool, integer, double, QString, QVariantList,
// and objects (OrderedMap when read; OrderedMap, QVariantMap or QVariantHash when written).
class OrderedJson {
public:
    // The value in the store's own shape: objects become OrderedMaps, string lists and other
    // lists QVariantLists, integers int or qlonglong. None when a part has no JSON form.
    static std::optional<QVariant> normalize(const QVariant& value);
    // For callers: OrderedMaps become QVariantMaps, everything else as is.
    static QVariant toPlain(const QVariant& value);

    static QByteArray serialize(const QVariant& value);
    // None, with `error` set, when the text is not exactly one JSON value.
    static std::optional<QVariant> parse(const QByteArray& text, QString* error = nullptr);
};

}  // namespace doro

Q_DECLARE_METATYPE(doro::OrderedMap)
