/*
 * Converts a component's style bundle between a JSON-like map and a value object, and picks
 * bundles from a table by name. Reading accepts several spellings for some keys and turns missing
 * or wrongly typed sections into empty ones; writing uses a single spelling that reading looks for
 * first, so a written bundle can be read back. The object has no setters: a change goes through
 * copyWith(), which builds a new bundle from the old one's sections.
 */
#include "vexa_components/vexa/core/variant_config.h"

#include "vexa_components/vexa/core/values.h"

namespace vexa {

namespace {

QList<QVariantMap> mapList(const QVariant& value) {
    QList<QVariantMap> out;
    if (!isList(value)) return out;
    const QVariantList list = value.toList();
    out.reserve(list.size());
    // An element that is not a map becomes an empty map instead of being skipped, so later entries
    // keep their index.
    for (const QVariant& element : list) out.append(asJsonMap(element));
    return out;
}

QVariantList toVariantList(const QList<QVariantMap>& maps) {
    QVariantList out;
    out.reserve(maps.size());
    for (const QVariantMap& m : maps) out.append(m);
    return out;
}

}  // namespace

VariantConfig::VariantConfig(QVariantMap layout, QVariantMap appearance, QVariantMap itemDefaults,
                             QList<QVariantMap> item, QList<QVariantMap> breakpoints, QVariantMap responsiveOverrides)
    : layout_(std::move(layout)),
      appearance_(std::move(appearance)),
      itemDefaults_(std::move(itemDefaults)),
      item_(std::move(item)),
      breakpoints_(std::move(breakpoints)),
      responsiveOverrides_(std::move(responsiveOverrides)) {}

VariantConfig VariantConfig::fromJson(const QVariantMap& json) {
    // Presence of the key decides, not its content: a null under the capitalised key still wins
    // over a filled lower-case one.
    const QVariant itemDefaults = json.contains(QStringLiteral("ItemDefaults"))
                                      ? json.value(QStringLiteral("ItemDefaults"))
                                      : json.value(QStringLiteral("itemDefaults"));
    QVariant items;
    if (json.contains(QStringLiteral("Item"))) items = json.value(QStringLiteral("Item"));
    else if (json.contains(QStringLiteral("item"))) items = json.value(QStringLiteral("item"));
    else items = json.value(QStringLiteral("children"));
    return VariantConfig(asJsonMap(json.value(QStringLiteral("layout"))),
                         asJsonMap(json.value(QStringLiteral("appearance"))), asJsonMap(itemDefaults), mapList(items),
                         mapList(json.value(QStringLiteral("breakpoints"))),
                         asJsonMap(json.value(QStringLiteral("responsiveOverrides"))));
}

// The first four sections are written even when empty, the responsive ones only when they hold
// something.
QVariantMap VariantConfig::toJson() const {
    QVariantMap out;
    out.insert(QStringLiteral("layout"), layout_);
    out.insert(QStringLiteral("appearance"), appearance_);
    out.insert(QStringLiteral("ItemDefaults"), itemDefaults_);
    out.insert(QStringLiteral("Item"), toVariantList(item_));
    if (!breakpoints_.isEmpty()) out.insert(QStringLiteral("breakpoints"), toVariantList(breakpoints_));
    if (!responsiveOverrides_.isEmpty()) out.insert(QStringLiteral("responsiveOverrides"), responsiveOverrides_);
    return out;
}

// An argument left out keeps the current section, while an empty map passed in replaces it.
// Breakpoints and responsive overrides cannot be changed here and are carried over.
VariantConfig VariantConfig::copyWith(std::optional<QVariantMap> layout, std::optional<QVariantMap> appearance,
                                      std::optional<QVariantMap> itemDefaults,
                                      std::optional<QList<QVariantMap>> item) const {
    return VariantConfig(layout ? *layout : layout_, appearance ? *appearance : appearance_,
                         itemDefaults ? *itemDefaults : itemDefaults_, item ? *item : item_, breakpoints_,
                         responsiveOverrides_);
}

// Compares the shared storage, not the contents, which is cheap but strict: equal maps built
// separately give false. Breakpoints and overrides are not looked at.
bool VariantConfig::sharesDataWith(const VariantConfig& other) const {
    return layout_.isSharedWith(other.layout_) && appearance_.isSharedWith(other.appearance_) &&
           itemDefaults_.isSharedWith(other.itemDefaults_) && item_.isSharedWith(other.item_);
}

VariantConfig variantOr(const QMap<QString, VariantConfig>& table, const std::optional<QString>& name,
                        const QString& fallback) {
    if (name) {
        const auto it = table.constFind(*name);
        if (it != table.constEnd()) return *it;
    }
    // If the table lacks the fallback too, QMap gives a default-built config with all sections
    // empty, so callers get no sign of a mistyped fallback.
    return table.value(fallback);
}

}  // namespace vexa
