#include "shared/common/widgets/common_assets.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace doro {

QString commonIconPath(const QString& file) { return QStringLiteral(":/shared/assets/icons/") + file; }

namespace {
QByteArray readIcon(const QString& file) {
    QFile f(commonIconPath(file));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}
}  // namespace

QPixmap commonIconPixmap(const QString& file, const QSizeF& size, const std::optional<QColor>& tint,
                         qreal devicePixelRatio) {
    QSvgRenderer renderer(readIcon(file));
    if (!renderer.isValid() || size.isEmpty()) return {};
    QPixmap pixmap((size * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Fit "contain": the whole drawing, centred, proportions kept.
    const QSizeF own =
        renderer.viewBoxF().size().isEmpty() ? QSizeF(renderer.defaultSize()) : renderer.viewBoxF().size();
    const QSizeF fitted = own.scaled(size, Qt::KeepAspectRatio);
    renderer.render(
        &p, QRectF(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted));
    if (tint) {
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), size), *tint);
    }
    return pixmap;
}

double commonIconAspect(const QString& file) {
    QSvgRenderer renderer(readIcon(file));
    if (!renderer.isValid()) return 1.0;
    const QSizeF own = renderer.viewBoxF().size();
    return own.height() > 0 ? own.width() / own.height() : 1.0;
}

CommonIconAsset::CommonIconAsset(const QString& file, double width, std::optional<double> height,
                                 std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), file_(file), color_(std::move(color)) {
    const double h = height ? *height : width / commonIconAspect(file);
    setFixedSize(int(std::lround(width)), int(std::lround(h)));
}

void CommonIconAsset::setColor(std::optional<QColor> color) {
    color_ = std::move(color);
    update();
}

void CommonIconAsset::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, commonIconPixmap(file_, size(), color_, devicePixelRatioF()));
}

}  // namespace doro
