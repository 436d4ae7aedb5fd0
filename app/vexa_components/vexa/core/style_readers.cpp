/*
 * Turns loosely typed style values into numbers and margins for layout. The readers that take a
 * QVariant trim its text first, to sort out keywords, percentages and blanks; plain lengths then
 * go to the theme resolver. Percentages stay apart from lengths because they need a width to
 * become one. A value that cannot be read gives none, so the caller picks the default, except for
 * font weights, which fall back to 400.
 */
#include "vexa_components/vexa/core/style_readers.h"

#include "vexa_components/vexa/core/values.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace vexa {

std::optional<double> readDimension(const ThemeResolver& resolver, const QVariant& value) {
    if (isNone(value)) return std::nullopt;
    const QString text = textOf(value).trimmed();
    if (text.isEmpty() || text == QLatin1String("auto") || text == QLatin1String("none") ||
        text.endsWith(QLatin1Char('%')))
        return std::nullopt;
    // Passes on the original value, not the trimmed text, so a number reaches the resolver as a
    // number.
    return resolver.resolveDimension(value);
}

static std::optional<double> percentOf(const QString& text) {
    if (!text.endsWith(QLatin1Char('%'))) return std::nullopt;
    bool ok = false;
    // A lone "%" leaves an empty text, which fails to convert and gives none.
    const double n = text.chopped(1).toDouble(&ok);
    if (!ok || !std::isfinite(n)) return std::nullopt;
    return clampSafe(n / 100.0, 0.0, 1.0);
}

std::optional<double> widthFactorOf(const QVariant& value) {
    if (isNone(value)) return std::nullopt;
    const QString text = textOf(value).trimmed();
    if (text == QLatin1String("full") || text == QLatin1String("100%")) return 1.0;
    return percentOf(text);
}

std::optional<double> layoutPercentWidth(const QVariant& value, double available) {
    if (!std::isfinite(available) || isNone(value)) return std::nullopt;
    const QString text = textOf(value).trimmed();
    if (text == QLatin1String("full")) return available;
    // "50%" of 320 gives 160; the factor stops at 1, so "150%" gives 320.
    if (const auto f = percentOf(text)) return available * *f;
    return std::nullopt;
}

int fontWeightBucket(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return 400;
    // Each bucket is an upper bound on the truncated number: 400.9 counts as 400, while 401 moves
    // up to 500.
    const double n = std::trunc(*value);
    if (n <= 300) return 300;
    if (n <= 400) return 400;
    if (n <= 500) return 500;
    if (n <= 600) return 600;
    if (n <= 700) return 700;
    return 800;
}

std::optional<QMarginsF> edgeInsets(const ThemeResolver& resolver, const QVariant& value) {
    if (isNone(value)) return std::nullopt;
    const QString text = textOf(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = text.split(blanks, Qt::SkipEmptyParts);
    QList<double> v;
    for (const QString& part : parts) {
        const auto d = resolver.resolveDimension(part);
        // One unreadable part discards the whole value, so no side is silently set to 0.
        if (!d) return std::nullopt;
        v.append(*d);
    }
    switch (v.size()) {
        case 1:
            return QMarginsF(v[0], v[0], v[0], v[0]);
        case 2:
            // QMarginsF takes left, top, right, bottom: "8 16" gives 16 left and right, 8 top and
            // bottom.
            return QMarginsF(v[1], v[0], v[1], v[0]);
        case 4:
            // "1 2 3 4" runs clockwise from the top, so left is 4, top 1, right 2 and bottom 3.
            return QMarginsF(v[3], v[0], v[1], v[2]);
        default:
            return std::nullopt;
    }
}

}  // namespace vexa
