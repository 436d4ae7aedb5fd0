#pragma once

#include "vexa_components/vexa/core/component_definition.h"

#include <QColor>
#include <QMarginsF>
#include <QPixmap>
#include <QVariantMap>
#include <QWidget>

#include <optional>

namespace vexa {

struct MActionItemLook {
    double gap = 4;
    double iconSize = 16;
    QColor textColor;
    QColor iconColor;
    double fontSize = 14;
    QColor fill;
    double radius = 0;
    QMarginsF insets;
    int weight = 400;
    std::optional<double> width;
    std::optional<double> widthFactor;
    std::optional<double> height;
    std::optional<double> heightFactor;
    double opacity = 1;
};

// An action drawn as an optional glyph and a one-line text on a rounded plate. It draws only;
// the element that holds it handles taps.
class MActionItem : public QWidget {
    Q_OBJECT
public:
    MActionItem(MActionItemVariantConfig variant, QString text, QString icon, bool disabled, QVariantMap themeMap,
                QWidget* parent = nullptr);

    const MActionItemLook& look() const { return look_; }
    QString text() const { return text_; }
    QString icon() const { return icon_; }
    // The glyph shown for the icon name, empty when none.
    QString glyph() const { return glyph_; }
    // The plate inside this widget.
    QRectF plateRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    QSizeF naturalPlate() const;

    QString text_;
    QString icon_;
    QString glyph_;
    MActionItemLook look_;
    QPixmap glyphPixmap_;
};

// "arrowRight", "add", "check" or any other name to the glyph shown.
QString actionItemGlyph(const QString& icon);

}  // namespace vexa
