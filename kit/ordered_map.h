#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace kit {

// A map that keeps its keys in insertion order (QVariantMap sorts them). Replacing the value of
// a known key keeps its place.
class OrderedMap {
public:
    OrderedMap() = default;

    bool contains(const QString& key) const { return values_.contains(key); }
    QVariant value(const QString& key) const { return values_.value(key); }
    void insert(const QString& key, const QVariant& value) {
        if (!values_.contains(key)) keys_.append(key);
        values_.insert(key, value);
    }
    bool remove(const QString& key) {
        if (!values_.remove(key)) return false;
        keys_.removeOne(key);
        return true;
    }
    const QStringList& keys() const { return keys_; }
    qsizetype size() const { return keys_.size(); }
    bool isEmpty() const { return keys_.isEmpty(); }
    void clear() {
        keys_.clear();
        values_.clear();
    }

    // Sorted copy; nested ordered maps (also inside lists) become QVariantMaps too.
    QVariantMap toVariantMap() const {
        QVariantMap map;
        for (auto it = values_.begin(); it != values_.end(); ++it) map.insert(it.key(), toPlain(it.value()));
        return map;
    }
    static OrderedMap fromVariantMap(const QVariantMap& map) {
        OrderedMap out;
        for (auto it = map.begin(); it != map.end(); ++it) out.insert(it.key(), it.value());
        return out;
    }

    // OrderedMaps, at any depth of lists, become QVariantMaps; everything else as is.
    static QVariant toPlain(const QVariant& value);

    bool operator==(const OrderedMap& other) const { return keys_ == other.keys_ && values_ == other.values_; }

private:
    QStringList keys_;
    QHash<QString, QVariant> values_;
};

}  // namespace kit

Q_DECLARE_METATYPE(kit::OrderedMap)

inline QVariant kit::OrderedMap::toPlain(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<OrderedMap>()) return value.value<OrderedMap>().toVariantMap();
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& item : list) item = toPlain(item);
        return list;
    }
    return value;
}
