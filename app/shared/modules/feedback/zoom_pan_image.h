#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace doro {

// One full image, fitted inside its area, that the wheel zooms (0.8 to 2.5 times the fitted size,
// about the pointer), a drag pans while it is larger than the area, and a double click zooms to 2
// or back to the fitted size.
class ZoomPanImage : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.8;
    static constexpr double kMaxScale = 2.5;

    explicit ZoomPanImage(QImage image, QWidget* parent = nullptr);

    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }
    // Where the image is drawn now.
    QRectF shownRect() const;
    void setScale(double scale, const QPointF& anchor);
    void panBy(const QPointF& delta);
    void reset();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF fittedRect() const;
    void clampOffset();

    QImage image_;
    double scale_ = 1.0;
    QPointF offset_;
    std::optional<QPointF> dragFrom_;
};

}  // namespace doro
