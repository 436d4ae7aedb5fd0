/*
 * Turns design token paths into colours, sizes and numbers, with a built-in fallback for a path
 * that gives no usable value. The free functions in semantic_theme share one resolver made from
 * vexaTheme(). The typed accessors pair a fixed path with its fallback and call those functions,
 * and VexaTheme hands out one shared object per accessor type. Results are not stored in this
 * code, so each accessor call asks the resolver again.
 */
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/values.h"
#include "vexa_export/theme/vexa_theme.h"

namespace vexa {

namespace semantic_theme {

// The resolver is created from vexaTheme() at the first lookup and reused by every later one; it
// is not built again during the run.
const ThemeResolver& resolver() {
    static const ThemeResolver shared(vexaTheme());
    return shared;
}

QColor color(const QString& path, const QColor& fallback) { return resolver().resolveColor(path).value_or(fallback); }

double dimension(const QString& path, double fallback) { return resolver().resolveDimension(path).value_or(fallback); }

double number(const QString& path, double fallback) {
    const QVariant v = resolver().resolve(path);
    return isNumber(v) ? v.toDouble() : fallback;
}

}  // namespace semantic_theme

using semantic_theme::color;
using semantic_theme::dimension;

// Splits 0xRRGGBB into its bytes: 0x1677FF gives red 0x16 = 22, green 0x77 = 119 and blue 0xFF =
// 255. Opacity is not part of v; it comes from alpha and is full by default.
static QColor rgb(unsigned v, int alpha = 255) { return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, alpha); }

// Joins the prefix and the argument as adjacent string literals at compile time, so the argument
// has to be a literal and can't be a variable. BG("brand") becomes "color.semantic.type_bg.brand".
#define BG(path) QStringLiteral("color.semantic.type_bg." path)
QColor VexaColorBg::brand() const { return color(BG("brand"), rgb(0x1677FF)); }
QColor VexaColorBg::bgDefault() const { return color(BG("bg-default"), rgb(0xFFFFFF)); }
QColor VexaColorBg::bgFillSubtle() const { return color(BG("bg-fill-subtle"), rgb(0xE5E6EB)); }
// The alpha of 0x80, 128 of 255 or about half opaque, belongs to the fallback alone; a colour
// found by the resolver is returned with its own alpha.
QColor VexaColorBg::overlay() const { return color(BG("overlay"), rgb(0x303133, 0x80)); }
QColor VexaColorBg::bgToast() const { return color(BG("bg-toast"), rgb(0x303133)); }
QColor VexaColorBg::bgErrorToast() const { return color(BG("bg-error-toast"), rgb(0xEC5454)); }
QColor VexaColorBg::secondary() const { return color(BG("secondary"), rgb(0xF5F7FA)); }
QColor VexaColorBg::secondaryBrand() const { return color(BG("secondary-brand"), rgb(0xF1F6FB)); }
QColor VexaColorBg::success() const { return color(BG("success"), rgb(0x52C41A)); }
QColor VexaColorBg::warning() const { return color(BG("warning"), rgb(0xFAAD14)); }
QColor VexaColorBg::danger() const { return color(BG("danger"), rgb(0xF5222D)); }
#undef BG

#define FG(path) QStringLiteral("color.semantic.type_fg." path)
// The path ends in "default", which is a C++ keyword and can't name a method, hence
// defaultValue().
QColor VexaColorFg::defaultValue() const { return color(FG("default"), rgb(0x303133)); }
QColor VexaColorFg::auxiliary() const { return color(FG("auxiliary"), rgb(0x909399)); }
QColor VexaColorFg::disabled() const { return color(FG("disabled"), rgb(0xC0C4CC)); }
QColor VexaColorFg::inverse() const { return color(FG("inverse"), rgb(0xFFFFFF)); }
QColor VexaColorFg::brand() const { return color(FG("brand"), rgb(0x1677FF)); }
QColor VexaColorFg::success() const { return color(FG("success"), rgb(0x52C41A)); }
QColor VexaColorFg::warning() const { return color(FG("warning"), rgb(0xFAAD14)); }
QColor VexaColorFg::danger() const { return color(FG("danger"), rgb(0xF5222D)); }
#undef FG

#define BORDER(path) QStringLiteral("color.semantic.type_border_color." path)
QColor VexaColorBorder::defaultValue() const { return color(BORDER("default"), rgb(0xC0C4CC)); }
QColor VexaColorBorder::assist() const { return color(BORDER("assist"), rgb(0xE5E6EB)); }
QColor VexaColorBorder::danger() const { return color(BORDER("danger"), rgb(0xF5222D)); }
#undef BORDER

// The second argument is the size returned when the path doesn't resolve, here 12.
double VexaFontSize::caption() const { return dimension(QStringLiteral("font_size.semantic.type.caption"), 12); }
double VexaFontSize::bodyText() const { return dimension(QStringLiteral("font_size.semantic.type.bodyText "), 14); }
double VexaFontSize::sectionTitle() const {
    return dimension(QStringLiteral("font_size.semantic.type. sectionTitle"), 16);
}
double VexaFontSize::pageTitle() const { return dimension(QStringLiteral("font_size.semantic.type.pageTitle"), 20); }
double VexaFontSize::specialTitle() const {
    return dimension(QStringLiteral("font_size.semantic.type.specialTitle"), 24);
}
// A weight is a plain number, so this goes through number() instead of dimension(). It needs the
// namespace prefix because only color and dimension are brought in by the using lines.
double VexaFontWeight::regular() const {
    return semantic_theme::number(QStringLiteral("weight.semantic.type.regular"), 400);
}
// The fallback steps are 4, 8, 16 and 24 for xs, s, m and l.
double VexaSpacing::xs() const { return dimension(QStringLiteral("spacing.semantic.alias.xs"), 4); }
double VexaSpacing::s() const { return dimension(QStringLiteral("spacing.semantic.alias.s"), 8); }
double VexaSpacing::m() const { return dimension(QStringLiteral("spacing.semantic.alias.m"), 16); }
double VexaSpacing::l() const { return dimension(QStringLiteral("spacing.semantic.alias.l"), 24); }
double VexaRadius::small() const { return dimension(QStringLiteral("radius.semantic.alias.small"), 4); }
double VexaRadius::medium() const { return dimension(QStringLiteral("radius.semantic.alias.medium"), 8); }
// The fallback is half a unit; a caller that truncates the result to int would get 0 and lose the
// line.
double VexaBorderWidth::light() const { return dimension(QStringLiteral("border_width.semantic.alias.light"), 0.5); }
double VexaBorderWidth::regular() const { return dimension(QStringLiteral("border_width.semantic.alias.regular"), 1); }

// Defines one VexaTheme accessor per use: ACCESSOR(VexaColorBg, colorBg) produces
// VexaTheme::colorBg(), which returns a reference to a const object created on the first call.
// Because that object is const, callers can use only its const methods.
#define ACCESSOR(Type, name)          \
    const Type& VexaTheme::name() {   \
        static const Type instance{}; \
        return instance;              \
    }
ACCESSOR(VexaColorBg, colorBg)
ACCESSOR(VexaColorFg, colorFg)
ACCESSOR(VexaColorBorder, colorBorder)
ACCESSOR(VexaFontSize, fontSize)
ACCESSOR(VexaFontWeight, fontWeight)
ACCESSOR(VexaSpacing, spacing)
ACCESSOR(VexaRadius, radius)
ACCESSOR(VexaBorderWidth, borderWidth)
#undef ACCESSOR

}  // namespace vexa
