/*
 * Reads button items, flags and styles out of loosely typed values and settles how many buttons a
 * variant has. Lookups by button index tolerate an index past the end: styles fall back to the
 * defaults and flags to false. The variants and maps passed in are not modified; changed copies
 * are returned.
 */
#include "vexa_components/components/m_button/variant.h"

#include "vexa_components/vexa/core/values.h"

namespace vexa {

QList<MButtonDataItem> parseButtonData(const QVariant& value) {
    QList<MButtonDataItem> out;
    // List elements may be plain text, maps or other values. If no element is usable, control
    // falls through to the plain text case below.
    if (isList(value)) {
        for (const QVariant& element : value.toList()) {
            MButtonDataItem item;
            if (isText(element)) {
                item.text = element.toString();
            } else if (isMap(element)) {
                const QVariantMap m = asJsonMap(element);
                // "text" wins over "value", which is read only when "text" is missing or null.
                if (!isNone(m.value(QStringLiteral("text")))) item.text = textOf(m.value(QStringLiteral("text")));
                else if (!isNone(m.value(QStringLiteral("value"))))
                    item.text = textOf(m.value(QStringLiteral("value")));
                if (!isNone(m.value(QStringLiteral("icon")))) item.icon = textOf(m.value(QStringLiteral("icon")));
                const QString id = textOf(m.value(QStringLiteral("semanticIdentifier"))).trimmed();
                if (!id.isEmpty()) item.semanticIdentifier = id;
            } else {
                item.text = textOf(element);
            }
            // An item needs visible text or an icon. Dropping one moves the later items up an
            // index.
            if (item.text.trimmed().isEmpty() && !item.icon) continue;
            out.append(item);
        }
        if (!out.isEmpty()) return out;
    }
    if (isText(value) && !value.toString().trimmed().isEmpty()) out.append(MButtonDataItem{value.toString(), {}, {}});
    return out;
}

// Adds a count only for the listed ids, and only if neither the defaults nor the first item gives
// one. "primary-buttonSet" without a count gets 2.
VariantConfig normalizeMButtonVariantForPreview(const VariantConfig& variant, const std::optional<QString>& id) {
    if (!id) return variant;
    static const QHash<QString, int> counts{{QStringLiteral("primary-buttonSet"), 2},
                                            {QStringLiteral("danger-buttonSet"), 2},
                                            {QStringLiteral("toolbar-buttonSet"), 1},
                                            {QStringLiteral("link-primary-buttonSet"), 1},
                                            {QStringLiteral("link-error-buttonSet"), 1}};
    const auto it = counts.constFind(*id);
    if (it == counts.constEnd()) return variant;
    if (integerOf(variant.itemDefaults().value(QStringLiteral("itemCount")))) return variant;
    if (!variant.item().isEmpty() && integerOf(variant.item().first().value(QStringLiteral("itemCount"))))
        return variant;
    QVariantMap defaults = variant.itemDefaults();
    defaults.insert(QStringLiteral("itemCount"), *it);
    return variant.copyWith(std::nullopt, std::nullopt, defaults);
}

QVariantMap mergeItemStyle(const QVariantMap& defaults, const QVariantMap& item) {
    QVariantMap out = defaults;
    for (auto it = item.begin(); it != item.end(); ++it) out.insert(it.key(), it.value());
    // State maps are merged key by key, so an item that changes only the text colour in "$hover"
    // keeps the default hover background. If either side is empty or not a map, the item's entry,
    // when present, replaces the default whole.
    for (const char* key : {"$hover", "$active", "$disabled"}) {
        const QString k = QString::fromLatin1(key);
        const QVariant d = defaults.value(k);
        const QVariant i = item.value(k);
        if (!isMap(d) || !isMap(i)) continue;
        const QVariantMap dm = asJsonMap(d);
        const QVariantMap im = asJsonMap(i);
        if (dm.isEmpty() || im.isEmpty()) continue;
        QVariantMap merged = dm;
        for (auto it = im.begin(); it != im.end(); ++it) merged.insert(it.key(), it.value());
        out.insert(k, merged);
    }
    return out;
}

QVariantMap itemStyleAt(const VariantConfig& variant, int index) {
    if (index >= 0 && index < variant.item().size())
        return mergeItemStyle(variant.itemDefaults(), variant.item().at(index));
    return variant.itemDefaults();
}

// A single value applies to every index, while a list is read per button and gives false beyond
// its end. Only a bool or the exact text "true" can switch a flag on.
bool resolveIndexedFlag(const QVariant& value, int index) {
    if (isList(value)) {
        const QVariantList list = value.toList();
        if (index < 0 || index >= list.size()) return false;
        const QVariant& e = list.at(index);
        if (e.typeId() == QMetaType::Bool) return e.toBool();
        return textOf(e) == QLatin1String("true");
    }
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (isText(value)) return value.toString() == QLatin1String("true");
    return false;
}

// The count comes from the defaults, then the first item, then the number of item maps. A result
// below 1 falls back to the data count, or to 1 without data. So a count of 0 with 3 data items
// gives 3, and a count of 25 is cut to 10.
int effectiveButtonCount(const VariantConfig& variant, int dataCount) {
    std::optional<int> count = integerOf(variant.itemDefaults().value(QStringLiteral("itemCount")));
    if (!count && !variant.item().isEmpty())
        count = integerOf(variant.item().first().value(QStringLiteral("itemCount")));
    int n = count ? *count : int(variant.item().size());
    if (n < 1) n = dataCount > 0 ? dataCount : 1;
    return clampSafe(n, 1, 10);
}

}  // namespace vexa
