/*
 * Reads embedded pictures whole, tells vector from raster by their bytes, and turns them into
 * sizes, pixmaps and two fixed-size widgets. Measuring and drawing make the same choice of reader,
 * so the proportions that size a widget are those of the picture painted in it later. Nothing is
 * cached here: every paint loads, decodes and scales the file again.
 */
#include "shared/common/widgets/common_assets.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace doro {

QString commonIconPath(const QString& file) { return QStringLiteral(":/") + commonIconAssetName(file); }
QString commonImagePath(const QString& file) { return QStringLiteral(":/packages/shared/assets/images/") + file; }
QString commonIconAssetName(const QString& file) { return QStringLiteral("packages/shared/assets/icons/") + file; }

namespace {
QByteArray readAsset(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Raster formats never start with "<"; only such bytes go to the SVG reader.
bool looksLikeSvg(const QByteArray& bytes) { return bytes.trimmed().startsWith('<'); }

// The buffer carries no file name, so the reader detects the format from the bytes. Bytes it
// cannot decode give a null image, whose size is 0 by 0.
QImage readRaster(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return reader.read();
}
}  // namespace

// Markup that the SVG renderer rejects falls through to the raster reader. A missing file gives -1
// by -1 and undecodable bytes 0 by 0; isEmpty() holds for both.
QSizeF commonAssetSize(const QString& path) {
    const QByteArray bytes = readAsset(path);
    if (bytes.isEmpty()) return {};
    QSvgRenderer renderer;
    if (looksLikeSvg(bytes)) renderer.load(bytes);
    if (renderer.isValid())
        return renderer.viewBoxF().size().isEmpty() ? QSizeF(renderer.defaultSize()) : renderer.viewBoxF().size();
    return QSizeF(readRaster(bytes).size());
}

QPixmap commonAssetPixmap(const QString& path, const QSizeF& size, const std::optional<QColor>& tint,
                          qreal devicePixelRatio) {
    if (size.isEmpty()) return {};
    const QByteArray bytes = readAsset(path);
    QSvgRenderer renderer;
    if (looksLikeSvg(bytes)) renderer.load(bytes);
    QImage raster;
    if (!renderer.isValid()) {
        raster = readRaster(bytes);
        if (raster.isNull()) return {};
    }
    // Allocated in physical pixels: 20 by 20 at a ratio of 1.5 gives 30 by 30. With the ratio set
    // before the painter opens, all drawing below stays in logical units.
    QPixmap pixmap((size * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fit "contain": the whole picture, centred, proportions kept.
    const QSizeF own = raster.isNull() ? (renderer.viewBoxF().size().isEmpty() ? QSizeF(renderer.defaultSize())
                                                                               : renderer.viewBoxF().size())
                                       : QSizeF(raster.size());
    // A 40 by 20 picture in a 20 by 20 area becomes 20 by 10, placed 5 from the top.
    const QSizeF fitted = own.scaled(size, Qt::KeepAspectRatio);
    const QRectF target(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    if (raster.isNull()) renderer.render(&p, target);
    else p.drawImage(target, raster);
    // SourceIn replaces the colour but multiplies by the alpha already there, so the cleared
    // margins stay transparent. This needs the transparent fill above.
    if (tint) {
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), size), *tint);
    }
    return pixmap;
}

QPixmap commonIconPixmap(const QString& file, const QSizeF& size, const std::optional<QColor>& tint,
                         qreal devicePixelRatio) {
    return commonAssetPixmap(commonIconPath(file), size, tint, devicePixelRatio);
}

// The fallback of 1 also keeps the height division in the CommonIconAsset constructor away from
// zero.
double commonIconAspect(const QString& file) {
    const QSizeF own = commonAssetSize(commonIconPath(file));
    return own.height() > 0 && own.width() > 0 ? own.width() / own.height() : 1.0;
}

CommonIconAsset::CommonIconAsset(const QString& file, double width, std::optional<double> height,
                                 std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), file_(file), color_(color) {
    const double h = height ? *height : width / commonIconAspect(file);
    setFixedSize(int(std::lround(width)), int(std::lround(h)));
}

// The fixed size still follows the first file's proportions; the new picture is fitted into it.
void CommonIconAsset::setFile(const QString& file) {
    file_ = file;
    update();
}

void CommonIconAsset::setColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

void CommonIconAsset::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, commonIconPixmap(file_, size(), color_, devicePixelRatioF()));
}

}  // namespace doro

namespace doro {

CommonImageAsset::CommonImageAsset(const QString& file, std::optional<double> width, std::optional<double> height,
                                   QWidget* parent)
    : QWidget(parent), file_(file) {
    const QSizeF own = commonAssetSize(commonImagePath(file));
    const double aspect = own.height() > 0 && own.width() > 0 ? own.width() / own.height() : 1.0;
    // A 200 by 100 picture with only a height of 50 given gets a width of 50 * 2 = 100.
    const double w = width ? *width : height ? *height * aspect : own.width();
    const double h = height ? *height : width ? *width / aspect : own.height();
    setFixedSize(int(std::lround(w)), int(std::lround(h)));
}

void CommonImageAsset::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, commonAssetPixmap(commonImagePath(file_), size(), std::nullopt, devicePixelRatioF()));
}

QPixmap CommonAssetIcon::pixmap(const QSizeF& size, const std::optional<QColor>& tint, qreal devicePixelRatio) const {
    return commonAssetPixmap(path(), size, tint, devicePixelRatio);
}

}  // namespace doro
