#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vexa {

// A component's style bundle: layout, appearance, item defaults, per-item styles and the optional
// breakpoints with their responsive overrides. Values are literals or token paths.
class VariantConfig {
public:
    VariantConfig() = default;
    VariantConfig(QVariantMap layout, QVariantMap appearance, QVariantMap itemDefaults, QList<QVariantMap> item,
                  QList<QVariantMap> breakpoints = {}, QVariantMap responsiveOverrides = {});
    virtual ~VariantConfig() = default;

    static VariantConfig fromJson(const QVariantMap& json);
    QVariantMap toJson() const;

    VariantConfig copyWith(std::optional<QVariantMap> layout = std::nullopt,
                           std::optional<QVariantMap> appearance = std::nullopt,
                           std::optional<QVariantMap> itemDefaults = std::nullopt,
                           std::optional<QList<QVariantMap>> item = std::nullopt) const;

    const QVariantMap& layout() const { return layout_; }
    const QVariantMap& appearance() const { return appearance_; }
    const QVariantMap& itemDefaults() const { return itemDefaults_; }
    const QList<QVariantMap>& item() const { return item_; }
    const QList<QVariantMap>& breakpoints() const { return breakpoints_; }
    const QVariantMap& responsiveOverrides() const { return responsiveOverrides_; }

    // Whether both configs share the same data (the responsive merge returns the input unchanged).
    bool sharesDataWith(const VariantConfig& other) const;

private:
    QVariantMap layout_;
    QVariantMap appearance_;
    QVariantMap itemDefaults_;
    QList<QVariantMap> item_;
    QList<QVariantMap> breakpoints_;
    QVariantMap responsiveOverrides_;
};

// The entry called `name` in a component's variant table; no name, or one the table lacks, gives the
// `fallback` entry.
VariantConfig variantOr(const QMap<QString, VariantConfig>& table, const std::optional<QString>& name,
                        const QString& fallback);

}  // namespace vexa
