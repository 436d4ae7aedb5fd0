#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace doro {

// Renders the SVG at `path` into a pixmap of `size` logical pixels for `devicePixelRatio`; with a
// valid `tint`, every drawn pixel takes that colour (alpha kept). A null pixmap when the file
// cannot be read.
QPixmap renderSvg(const QString& path, QSize size, const QColor& tint = QColor(), qreal devicePixelRatio = 2.0);

// The shared icons: ":/doro/icons/<name>.svg" for the icon file "<name>.png".
QString iconResource(const QString& fileName);

}  // namespace doro
