/*
 * Gives UI code typed access to the theme's colours, font sizes and weights, spacing, radii and
 * border widths. A caller picks a group through a static method of VexaTheme and then calls the
 * token's own method, which returns a QColor or a double by value. The group structs hold no data
 * members, so they carry no state between calls. The functions in semantic_theme take a token's
 * path together with the value to fall back on.
 */
#pragma once

#include <QColor>
#include <QString>

namespace vexa {

// The forward declaration is enough because this header names the type just as a reference.
class ThemeResolver;

// Single tokens read afresh on every call through one shared resolver, each with a hard fallback.
struct VexaColorBg {
    QColor brand() const;
    QColor bgDefault() const;
    QColor bgFillSubtle() const;
    QColor overlay() const;
    QColor bgToast() const;
    QColor bgErrorToast() const;
    QColor secondary() const;
    QColor secondaryBrand() const;
    QColor success() const;
    QColor warning() const;
    QColor danger() const;
};

struct VexaColorFg {
    // The word default is reserved in C++, so the method can't carry that name.
    QColor defaultValue() const;
    QColor auxiliary() const;
    QColor disabled() const;
    QColor inverse() const;
    QColor brand() const;
    QColor success() const;
    QColor warning() const;
    QColor danger() const;
};

struct VexaColorBorder {
    QColor defaultValue() const;
    QColor assist() const;
    QColor danger() const;
};

struct VexaFontSize {
    double caption() const;
    double bodyText() const;
    double sectionTitle() const;
    double pageTitle() const;
    double specialTitle() const;
};

struct VexaFontWeight {
    double regular() const;
};

struct VexaSpacing {
    double xs() const;
    double s() const;
    double m() const;
    double l() const;
};

struct VexaRadius {
    double small() const;
    double medium() const;
};

struct VexaBorderWidth {
    double light() const;
    double regular() const;
};

class VexaTheme {
public:
    // Deleted because the class is reached through its static methods and has nothing to
    // construct.
    VexaTheme() = delete;
    static const VexaColorBg& colorBg();
    static const VexaColorFg& colorFg();
    static const VexaColorBorder& colorBorder();
    static const VexaFontSize& fontSize();
    static const VexaFontWeight& fontWeight();
    static const VexaSpacing& spacing();
    static const VexaRadius& radius();
    static const VexaBorderWidth& borderWidth();
};

namespace semantic_theme {
// The shared resolver over the token map.
const ThemeResolver& resolver();
QColor color(const QString& path, const QColor& fallback);
double dimension(const QString& path, double fallback);
double number(const QString& path, double fallback);
}  // namespace semantic_theme

}  // namespace vexa
