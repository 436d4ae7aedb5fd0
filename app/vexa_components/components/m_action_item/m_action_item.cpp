/*
 * Draws a rounded plate with an optional glyph and one line of text, centred together as a group.
 * The constructor resolves the style once into look_ and renders the glyph, so painting does no
 * theme lookups. naturalPlate measures the content, sizeHint offers that or the configured size,
 * and plateRect fits the plate into the size the widget was really given. Painting starts from
 * plateRect, so the reported plate and the drawn one agree.
 */
#include "vexa_components/components/m_action_item/m_action_item.h"

#include "vexa_components/components/m_button/glyphs.h"
#include "vexa_components/vexa/core/picture.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/values.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vexa {

// Unmatched names, the empty one included, give the chevron. The constructor therefore calls this
// only when an icon was asked for.
QString actionItemGlyph(const QString& icon) {
    if (icon == QLatin1String("arrowRight") || icon == QLatin1String("arrow_right") ||
        icon == QLatin1String("managerArrowRight"))
        return QStringLiteral("arrow_forward_ios");
    if (icon == QLatin1String("add")) return QStringLiteral("add");
    if (icon == QLatin1String("check")) return QStringLiteral("check");
    return QStringLiteral("chevron_right");
}

MActionItem::MActionItem(MActionItemVariantConfig variant, QString text, QString icon, bool disabled,
                         QVariantMap themeMap, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), icon_(std::move(icon)) {
    const ThemeResolver r(themeMap);
    auto layout = [&](const char* k) { return variant.layout().value(QString::fromLatin1(k)); };
    auto appearance = [&](const char* k) { return variant.appearance().value(QString::fromLatin1(k)); };
    auto item = [&](const char* k) { return variant.itemDefaults().value(QString::fromLatin1(k)); };
    look_.gap = r.resolveDimension(layout("gap")).value_or(4.0);
    look_.iconSize = r.resolveDimension(layout("iconSize")).value_or(16.0);
    look_.textColor = r.resolveColor(appearance("textColor")).value_or(QColor(0x16, 0x77, 0xFF));
    // The icon falls back on the resolved text colour, so textColor has to be set first.
    look_.iconColor = r.resolveColor(appearance("iconColor")).value_or(look_.textColor);
    look_.fontSize = r.resolveDimension(appearance("fontSize")).value_or(14.0);
    look_.fill = r.resolveColor(appearance("backgroundColor")).value_or(QColor(0xF5, 0x6C, 0x6C));
    look_.radius = r.resolveDimension(item("borderRadius")).value_or(0.0);
    const auto h = r.resolveDimension(item("horizontalPadding"));
    const auto v = r.resolveDimension(item("verticalPadding"));
    // Either padding value alone switches off the layout padding: a horizontalPadding of 12
    // without a verticalPadding gives 12 at the left and right and 0 above and below.
    if (h || v) look_.insets = QMarginsF(h.value_or(0), v.value_or(0), h.value_or(0), v.value_or(0));
    else look_.insets = edgeInsets(r, layout("padding")).value_or(QMarginsF());
    look_.weight = fontWeightBucket(r.resolveDimension(item("fontWeight")));
    // Absolute sizes and fractions are stored side by side. A fraction needs the widget's actual
    // size, so plateRect applies it later, and there it overrides the absolute value.
    look_.width = readDimension(r, item("width"));
    look_.widthFactor = widthFactorOf(item("width"));
    look_.height = readDimension(r, item("height"));
    look_.heightFactor = widthFactorOf(item("height"));
    look_.opacity = disabled ? r.resolveDimension(appearance("disabledOpacity")).value_or(0.5) : 1.0;
    if (!icon_.isEmpty()) {
        glyph_ = actionItemGlyph(icon_);
        glyphPixmap_ = renderSvgFile(glyphLocation(glyph_), QSizeF(look_.iconSize, look_.iconSize), look_.iconColor,
                                     devicePixelRatioF());
    }
    setAccessibleName(text_);
}

QFont MActionItem::textFont() const {
    QFont f = font();
    // Qt wants a pixel size above zero, so tiny or negative sizes become 1.
    f.setPixelSize(std::max(1, int(std::lround(look_.fontSize))));
    f.setWeight(QFont::Weight(look_.weight));
    return f;
}

QSizeF MActionItem::naturalPlate() const {
    const QFontMetricsF fm(textFont());
    double w = fm.horizontalAdvance(text_);
    if (!icon_.isEmpty()) w += look_.iconSize + look_.gap;
    // The text counts as a line of 1.5 times the font size: with fontSize 14 and iconSize 16 the
    // content is max(21, 16) = 21 high, before the insets.
    const double h = std::max(look_.fontSize * 1.5, icon_.isEmpty() ? 0.0 : look_.iconSize);
    return {std::ceil(w + look_.insets.left() + look_.insets.right()),
            std::ceil(h + look_.insets.top() + look_.insets.bottom())};
}

// A fraction of 0.5 in a widget 200 wide gives a plate of 100 starting at x 50. Whatever the
// source of the size, the plate is cut to the widget's bounds.
QRectF MActionItem::plateRect() const {
    const QSizeF natural = naturalPlate();
    double w = look_.width.value_or(natural.width());
    double h = look_.height.value_or(natural.height());
    if (look_.widthFactor) w = width() * *look_.widthFactor;
    if (look_.heightFactor) h = height() * *look_.heightFactor;
    w = std::min(w, double(width()));
    h = std::min(h, double(height()));
    // One fraction is enough to centre the plate on both axes; without any it sits at the top
    // left.
    if (look_.widthFactor || look_.heightFactor) return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
    return QRectF(0, 0, w, h);
}

// Fractions are left out, because they depend on a size that the layout has yet to assign.
QSize MActionItem::sizeHint() const {
    const QSizeF natural = naturalPlate();
    return QSize(int(std::ceil(look_.width.value_or(natural.width()))),
                 int(std::ceil(look_.height.value_or(natural.height()))));
}

void MActionItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(look_.opacity);
    const QRectF plate = plateRect();
    // Capped at half the shorter side, so a radius of 999 on an 80 by 30 plate becomes 15 and
    // gives round ends.
    const double radius = clampSafe(look_.radius, 0.0, std::min(plate.width(), plate.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(plate, radius, radius);
    p.fillPath(path, look_.fill);

    const QRectF area = plate.marginsRemoved(look_.insets);
    const QFont f = textFont();
    const QFontMetricsF fm(f);
    const double iconPart = icon_.isEmpty() ? 0 : look_.iconSize + look_.gap;
    // The icon's share is taken off before the text is shortened, so a long text loses its end
    // rather than pushing the icon out.
    const QString shown = fm.elidedText(text_, Qt::ElideRight, std::max(0.0, area.width() - iconPart));
    const double rowW = iconPart + fm.horizontalAdvance(shown);
    // In an area 100 wide, an icon part of 20 and a text of 40 make a row of 60 that starts 20 in.
    // A row wider than the area starts at its left edge.
    double x = area.left() + std::max(0.0, (area.width() - rowW) / 2);
    if (!glyphPixmap_.isNull()) {
        p.drawPixmap(QRectF(x, area.center().y() - look_.iconSize / 2, look_.iconSize, look_.iconSize), glyphPixmap_,
                     QRectF(glyphPixmap_.rect()));
        x += iconPart;
    }
    p.setFont(f);
    p.setPen(look_.textColor);
    // The same line height as in naturalPlate, so text drawn at the natural size has the room that
    // was measured for it.
    const double lineH = look_.fontSize * 1.5;
    p.drawText(QRectF(x, area.center().y() - lineH / 2, area.right() - x + 1, lineH),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace vexa
