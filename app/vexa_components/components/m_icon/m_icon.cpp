/*
 * Draws one icon as a widget and keeps its picture ready between paints. The constructor and
 * setOptions both run rebuild, which resolves sizes and colours against the theme, picks the
 * source, renders it to a pixmap and sets the widget's size, cursor and spin. paintEvent only
 * places that pixmap, turned by currentAngle. While the icon spins, the ticker asks for repaints
 * without a rebuild, so a change to the options has to go through rebuild to be seen.
 */
#include "vexa_components/components/m_icon/m_icon.h"

#include "vexa_components/components/m_icon/icon_table.h"
#include "vexa_components/vexa/core/picture.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/ticker.h"
#include "vexa_components/vexa/core/values.h"

#include <QPainter>
#include <QSvgRenderer>

namespace vexa {

namespace {

// An SVG sized "1em" draws at this size when no size is given.
constexpr double kDocumentEm = 16;

// A single given side sets the other through the viewBox aspect: a 24 by 12 box with width 48
// gives 48 by 24, and with no size 32 by 16. Both sides given are used as they are, even if that
// stretches the picture.
QSizeF documentSize(const QByteArray& doc, std::optional<double> w, std::optional<double> h) {
    QSvgRenderer renderer(doc);
    const QRectF box = renderer.viewBoxF();
    const double aspect = box.height() > 0 ? box.width() / box.height() : 1.0;
    if (w && h) return {*w, *h};
    if (w) return {*w, *w / aspect};
    if (h) return {*h * aspect, *h};
    return {kDocumentEm * aspect, kDocumentEm};
}

}  // namespace

MIcon::MIcon(MIconVariantConfig variant, MIconOptions options, QVariantMap theme, QWidget* parent)
    : QWidget(parent),
      variant_(std::move(variant)),
      options_(std::move(options)),
      theme_(std::move(theme)),
      spin_(new Ticker(this)) {
    connect(spin_, &Ticker::tick, this, qOverload<>(&QWidget::update));
    rebuild();
}

MIconVariantConfig MIcon::defaultVariant() {
    return MIconVariantConfig::fromVariantConfig(VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"), QVariantMap{{QStringLiteral("width"), QStringLiteral("1em")},
                                               {QStringLiteral("height"), QStringLiteral("1em")}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.default")},
                     {QStringLiteral("disabledColor"), QStringLiteral("color.semantic.type_fg.auxiliary")},
                     {QStringLiteral("fontSize"), QStringLiteral("font_size.semantic.type.bodyText")}}},
        {QStringLiteral("ItemDefaults"), QVariantMap{{QStringLiteral("cursor"), QStringLiteral("default")}}},
        {QStringLiteral("Item"), QVariantList{QVariantMap()}},
    }));
}

void MIcon::setOptions(MIconOptions options) {
    options_ = std::move(options);
    rebuild();
}

bool MIcon::isSpinning() const { return spin_->isRunning(); }

// A spin makes one full turn per second on top of the fixed rotation: rotate 45 at 250 ms gives 45
// + 90 = 135 degrees.
double MIcon::currentAngle() const {
    double angle = options_.rotate;
    if (spin_->isRunning()) angle += double(spin_->elapsedMs() % 1000) / 1000.0 * 360.0;
    return angle;
}

void MIcon::rebuild() {
    const ThemeResolver resolver(theme_);
    const QVariantMap& layout = variant_.layout();
    const QVariantMap& appearance = variant_.appearance();
    const std::optional<double> layoutW = resolver.resolveDimension(layout.value(QStringLiteral("width")));
    const std::optional<double> layoutH = resolver.resolveDimension(layout.value(QStringLiteral("height")));
    const std::optional<double> fontSize = resolver.resolveDimension(appearance.value(QStringLiteral("fontSize")));
    const std::optional<double> width = options_.width ? options_.width : layoutW;
    const std::optional<double> height = options_.height ? options_.height : layoutH;

    disabledLook_ = options_.disabled || options_.loading;
    std::optional<QColor> color;
    if (disabledLook_ && appearance.contains(QStringLiteral("disabledColor")))
        color = resolver.resolveColor(appearance.value(QStringLiteral("disabledColor")));
    // This also covers a disabledColor that is present but does not resolve.
    if (!color) color = resolver.resolveColor(appearance.value(QStringLiteral("color")));

    tint_.reset();
    // fillUnset leaves the tint empty. Otherwise the option's fill is used, or the variant's fill
    // when the option has none. If the chosen one does not resolve, the text colour takes over, so
    // a bad option fill does not fall back to the variant's.
    if (!options_.fillUnset) {
        tint_ =
            resolver.resolveColor(options_.fill ? QVariant(*options_.fill) : appearance.value(QStringLiteral("fill")));
        if (!tint_) tint_ = color;
    }

    // Loading replaces the requested icon with a built-in name, so it takes the table branch
    // below.
    shownName_ = options_.loading ? QStringLiteral("loading") : options_.icon;
    asset_.clear();
    const qreal dpr = devicePixelRatioF();
    static const QStringList assetExt{QStringLiteral(".svg"), QStringLiteral(".png"),  QStringLiteral(".webp"),
                                      QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".gif")};
    if (MIconTable::contains(shownName_)) {
        kind_ = Kind::Table;
        const QByteArray doc = MIconTable::document(shownName_);
        picture_ = documentSize(doc, width, height);
        pixmap_ = renderSvg(doc, picture_, tint_, dpr);
    } else if (looksLikeAssetPath(shownName_, assetExt)) {
        asset_ = assetLocation(shownName_);
        picture_ = QSizeF(width.value_or(height.value_or(kDocumentEm)), height.value_or(width.value_or(kDocumentEm)));
        if (shownName_.toLower().endsWith(QLatin1String(".svg"))) {
            kind_ = Kind::SvgAsset;
            pixmap_ = renderSvgFile(asset_, picture_, tint_, dpr);
        } else {
            kind_ = Kind::RasterAsset;
            pixmap_ = renderRaster(asset_, picture_, tint_, dpr);
        }
    } else {
        kind_ = Kind::Fallback;
        tint_.reset();
        picture_ = QSizeF(width.value_or(fontSize.value_or(24)), height.value_or(fontSize.value_or(24)));
        pixmap_ = renderSvg(MIconTable::document(QStringLiteral("loading")), picture_, std::nullopt, dpr);
    }

    // With only a font size known, the widget takes a square of that size while the picture keeps
    // its own: a 16 by 16 picture sits centred in a 20 by 20 box.
    box_ = picture_;
    if (fontSize && !width && !height) box_ = QSizeF(*fontSize, *fontSize);

    const bool shouldSpin = options_.spin || options_.loading;
    // The ticker is touched only when the state changes, so a rebuild during a spin leaves it
    // running undisturbed.
    if (shouldSpin && !spin_->isRunning()) spin_->start();
    if (!shouldSpin && spin_->isRunning()) spin_->stop();

    setToolTip(plainToolTip(options_.title));
    if (textOf(variant_.itemDefaults().value(QStringLiteral("cursor"))) == QLatin1String("pointer"))
        setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    setFixedSize(QSize(qCeil(box_.width()), qCeil(box_.height())));
    update();
}

QSize MIcon::sizeHint() const { return QSize(qCeil(box_.width()), qCeil(box_.height())); }

void MIcon::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity());
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    const double angle = currentAngle();
    if (angle != 0) p.rotate(angle);
    // Pixmap sizes are in device pixels, so 32 pixels at ratio 2 are 16 logical units. Raster
    // images are drawn at that size, which may differ from picture_.
    const QSizeF logical = QSizeF(pixmap_.size()) / pixmap_.devicePixelRatio();
    const QSizeF shown = kind_ == Kind::RasterAsset ? logical : picture_;
    p.drawPixmap(QRectF(QPointF(-shown.width() / 2, -shown.height() / 2), shown), pixmap_, QRectF(pixmap_.rect()));
}

}  // namespace vexa
