#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace doro {

// The shared pictures are stored under their asset names (":/packages/shared/assets/icons/<file>",
// ":/packages/shared/assets/images/<file>"), vector or raster; they are read by content, whatever
// the name ends with.
QString commonIconPath(const QString& file);
QString commonImagePath(const QString& file);
// The asset name other components are given: "packages/shared/assets/icons/<file>".
QString commonIconAssetName(const QString& file);
// The picture at a resource path drawn at `size`, fitted to contain, tinted when `tint` is given
// (the shape keeps its alpha); a null pixmap when it cannot be read.
QPixmap commonAssetPixmap(const QString& path, const QSizeF& size, const std::optional<QColor>& tint = std::nullopt,
                          qreal devicePixelRatio = 1.0);
// The picture's own size; empty when it cannot be read.
QSizeF commonAssetSize(const QString& path);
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
    void setFile(const QString& file);
    void setColor(std::optional<QColor> color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString file_;
    std::optional<QColor> color_;
};

// One picture of the shared images, fitted to contain, never tinted. A missing width or height
// follows from the other and the picture's proportions; with neither it takes its own size.
class CommonImageAsset : public QWidget {
    Q_OBJECT
public:
    CommonImageAsset(const QString& file, std::optional<double> width = std::nullopt,
                     std::optional<double> height = std::nullopt, QWidget* parent = nullptr);
    const QString& file() const { return file_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString file_;
};

// The image source of one shared icon, for icon elements that tint it themselves.
class CommonAssetIcon {
public:
    explicit CommonAssetIcon(QString file) : file_(std::move(file)) {}
    const QString& file() const { return file_; }
    QString assetName() const { return commonIconAssetName(file_); }
    QString path() const { return commonIconPath(file_); }
    // The picture at `size`, tinted when asked.
    QPixmap pixmap(const QSizeF& size, const std::optional<QColor>& tint = std::nullopt,
                   qreal devicePixelRatio = 1.0) const;

private:
    QString file_;
};

}  // namespace doro
