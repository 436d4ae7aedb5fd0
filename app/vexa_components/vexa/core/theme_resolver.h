#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace vexa {

struct Shadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;
};

// Turns style values (token paths, hex colours, dimension texts, composites and derivation
// requests) into colours, numbers and shadows against one theme map. Holds nothing but the map;
// unknown or malformed values give none.
class ThemeResolver {
public:
    explicit ThemeResolver(QVariantMap theme);

    const QVariantMap& theme() const { return theme_; }

    // The token at a dotted path, with token entries, composites and references resolved.
    QVariant resolve(const QString& path) const;
    std::optional<QColor> resolveColor(const QVariant& value) const;
    std::optional<double> resolveDimension(const QVariant& value) const;
    std::optional<Shadow> resolveShadow(const QString& path) const;
    // The colour of the popup shadow token.
    std::optional<QColor> resolveShadowColor() const;
    // Applies a named derivation rule; an unknown rule leaves the colour as it is.
    QColor deriveColor(const QColor& color, const QString& rule) const;

    static std::optional<QColor> parseHexColor(const QString& text);
    static std::optional<double> parseDimensionString(const QString& text);
    static QColor mix(const QColor& a, const QColor& b, double t);

private:
    // Reference chains and self-referring composites stop at this depth and give none.
    static constexpr int kMaxDepth = 32;

    class DepthGuard;

    QVariant lookup(const QString& path) const;
    QVariant resolveValue(const QVariant& value) const;
    QVariantMap resolveComposite(const QVariantMap& composite) const;
    std::optional<QColor> compositeColor(const QVariantMap& map) const;
    std::optional<QVariantMap> ruleTemplate(const QString& rule) const;
    QColor applyDerivation(const QColor& color, const QVariantMap& tmpl) const;

    QVariantMap theme_;
    mutable int depth_ = 0;
};

}  // namespace vexa
