/*
 * Resolves asset names to locations and renders SVG or raster pictures into pixmaps. Both kinds
 * are drawn at physical size, tinted as an image with an alpha channel, and then marked with the
 * device pixel ratio so that they appear at logical size. A picture that cannot be loaded, or an
 * empty size, gives a null pixmap.
 */
#include "vexa_components/vexa/core/picture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cmath>

namespace vexa {

bool looksLikeAssetPath(const QString& name, const QStringList& extensions) {
    if (name.contains(QLatin1Char('/'))) return true;
    const QString lower = name.toLower();
    for (const QString& ext : extensions) {
        // Only the name is lowered, so the extensions must be passed in lower case.
        if (lower.endsWith(ext)) return true;
    }
    return false;
}

QString assetLocation(const QString& name) {
    static const QRegularExpression package(QStringLiteral("^package:([^/]+)/(.+)$"));
    const QRegularExpressionMatch m = package.match(name.trimmed());
    // "package:icons/a/b.svg" becomes ":/packages/icons/a/b.svg"; the first slash ends the package
    // name.
    if (m.hasMatch()) return QStringLiteral(":/packages/%1/%2").arg(m.captured(1), m.captured(2));
    if (name.startsWith(QLatin1String(":/")) || QDir::isAbsolutePath(name)) return name;
    return QStringLiteral(":/") + name;
}

static QImage tinted(QImage image, std::optional<QColor> tint) {
    if (!tint) return image;
    QPainter p(&image);
    // SourceIn keeps the alpha of the picture and replaces its colour, so transparent parts stay
    // transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), *tint);
    return image;
}

static QSize pixelSize(const QSizeF& size, qreal dpr) {
    // Rounds up and keeps at least one pixel: 10.2 at a ratio of 1.5 is 15.3 and gives 16.
    return QSize(std::max(1, int(std::ceil(size.width() * dpr))), std::max(1, int(std::ceil(size.height() * dpr))));
}

static QPixmap fromRenderer(QSvgRenderer& renderer, const QSizeF& size, std::optional<QColor> tint, qreal dpr) {
    if (!renderer.isValid() || size.isEmpty()) return {};
    QImage image(pixelSize(size, dpr), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is moved on and painted again by
        // tinted().
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    QPixmap pixmap = QPixmap::fromImage(tinted(std::move(image), tint));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QPixmap renderSvg(const QByteArray& document, const QSizeF& size, std::optional<QColor> tint, qreal dpr) {
    QSvgRenderer renderer(document);
    return fromRenderer(renderer, size, tint, dpr);
}

QPixmap renderSvgFile(const QString& location, const QSizeF& size, std::optional<QColor> tint, qreal dpr) {
    QSvgRenderer renderer(location);
    return fromRenderer(renderer, size, tint, dpr);
}

QPixmap renderRaster(const QString& location, const QSizeF& size, std::optional<QColor> tint, qreal dpr) {
    QImage source(location);
    if (source.isNull() || size.isEmpty()) return {};
    // Keeping the aspect ratio can leave one side shorter than asked: 200 by 100 into 50 by 50
    // gives 50 by 25 at ratio 1. The conversion afterwards provides the alpha channel that the
    // tint relies on.
    QImage scaled = source.scaled(pixelSize(size, dpr), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPixmap pixmap = QPixmap::fromImage(tinted(std::move(scaled), tint));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // The tag makes Qt treat the text as rich text in every case, and the escaping then shows
    // characters such as "<" literally.
    return QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
}

}  // namespace vexa
