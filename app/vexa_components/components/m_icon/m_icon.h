#pragma once

#include "vexa_components/vexa/core/component_definition.h"

#include <QColor>
#include <QPixmap>
#include <QVariantMap>
#include <QWidget>

#include <optional>

namespace vexa {

class Ticker;

struct MIconOptions {
    QString icon = QStringLiteral("add");
    QString title;
    double rotate = 0;
    bool spin = false;
    bool disabled = false;
    bool loading = false;
    std::optional<QString> fill;
    std::optional<double> width;
    std::optional<double> height;
    bool fillUnset = false;
};

// One icon: a built-in icon, an image asset or, for unknown names, the loading glyph; tinted,
// rotated, spinning and dimmed as its options say.
class MIcon : public QWidget {
    Q_OBJECT
public:
    MIcon(MIconVariantConfig variant, MIconOptions options, QVariantMap theme, QWidget* parent = nullptr);

    // The variant the components that construct an icon directly use.
    static MIconVariantConfig defaultVariant();

    void setOptions(MIconOptions options);
    const MIconOptions& options() const { return options_; }

    // What the current build draws.
    QString shownName() const { return shownName_; }
    std::optional<QColor> tint() const { return tint_; }
    bool isSpinning() const;
    double opacity() const { return disabledLook_ ? 0.4 : 1.0; }
    QSizeF boxSize() const { return box_; }
    enum class Kind { Table, SvgAsset, RasterAsset, Fallback };
    Kind kind() const { return kind_; }
    QString assetLocationShown() const { return asset_; }
    double currentAngle() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    MIconVariantConfig variant_;
    MIconOptions options_;
    QVariantMap theme_;
    Ticker* spin_;

    QString shownName_;
    std::optional<QColor> tint_;
    bool disabledLook_ = false;
    QSizeF box_;
    QSizeF picture_;
    Kind kind_ = Kind::Table;
    QString asset_;
    QPixmap pixmap_;
};

}  // namespace vexa
