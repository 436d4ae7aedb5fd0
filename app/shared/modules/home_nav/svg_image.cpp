/*
 * Rasterises SVG icons, optionally in one colour, and maps icon file names to their bundled
 * resources.
 */
#include "shared/modules/home_nav/svg_image.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

namespace doro {

QPixmap renderSvg(const QString& path, QSize size, const QColor& tint, qreal devicePixelRatio) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    // A 20 by 20 icon at ratio 2.0 gets 40 by 40 real pixels. The ratio is set before painting
    // starts, so the drawing below stays in logical units.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    if (tint.isValid()) {
        // SourceIn multiplies the tint by the alpha already drawn, so transparent parts stay empty
        // and soft edges survive.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), tint);
    }
    return pixmap;
}

QString iconResource(const QString& fileName) {
    return QStringLiteral(":/doro/icons/") + QFileInfo(fileName).completeBaseName() + QStringLiteral(".svg");
}

}  // namespace doro
