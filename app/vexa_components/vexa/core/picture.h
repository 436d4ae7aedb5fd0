#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexa {

// Whether a name reads as an asset path: it holds "/" or ends (in lower case) in one of the
// given extensions.
bool looksLikeAssetPath(const QString& name, const QStringList& extensions);
// Where an asset lives: "package:<pkg>/<path>" is ":/packages/<pkg>/<path>", an app asset path is
// ":/<path>"; resource and absolute file paths are kept.
QString assetLocation(const QString& name);

// An SVG document (or file) rendered at `size` logical pixels; with a tint the picture is painted
// in that colour over its own shape.
QPixmap renderSvg(const QByteArray& document, const QSizeF& size, std::optional<QColor> tint, qreal dpr);
QPixmap renderSvgFile(const QString& location, const QSizeF& size, std::optional<QColor> tint, qreal dpr);
// A raster image scaled to fit inside `size`, optionally tinted the same way.
QPixmap renderRaster(const QString& location, const QSizeF& size, std::optional<QColor> tint, qreal dpr);

// A tooltip text that always shows as plain text.
QString plainToolTip(const QString& text);

}  // namespace vexa
