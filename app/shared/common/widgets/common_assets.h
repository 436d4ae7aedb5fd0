#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace doro {

// The shared pictures are vector drawings stored under their asset names
// (":/shared/assets/icons/<file>"); they are read by content, whatever the name ends with.
QString commonIconPath(const QString& file);
// The picture drawn at `size` (device-independent pixels, drawn at the screen's ratio), tinted
// when `tint` is given (the shape keeps its alpha); a null pixmap for an unknown name.
QPixmap commonIconPixmap(const QString& file, const QSizeF& size, const std::optional<QColor>& tint = std::nullopt,
                         qreal devicePixelRatio = 1.0);
// The picture's own proportions (width / height); 1 when unknown.
double commonIconAspect(const QString& file);

// One shared icon at a given width (and height; without one the picture keeps its proportions),
// fitted to contain, optionally tinted.
class CommonIconAsset : public QWidget {
    Q_OBJECT
public:
    CommonIconAsset(const QString& file, double width, std::optional<double> height = std::nullopt,
                    std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    const QString& file() const { return file_; }
    void setColor(std::optional<QColor> color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString file_;
    std::optional<QColor> color_;
};

}  // namespace doro
