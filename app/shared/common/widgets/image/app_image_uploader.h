#pragma once

#include "shared/common/widgets/image/upload_item.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QPainter;

namespace doro {

// The add tile's dashed outline: dashes and gaps of 5 px along the rounded rectangle, inset by
// half the stroke, restarting at each contour.
struct DashedRRectPainter {
    QColor color;
    double strokeWidth = 0.5;
    double radius = 8;

    void paint(QPainter& painter, const QRectF& rect) const;
    // The pen's dash pattern: lengths are in stroke widths.
    QList<qreal> dashPattern() const;
    bool operator==(const DashedRRectPainter&) const = default;
};

// The screenshot grid of the feedback form: one square tile per item, then the add tile while
// there is room. Draws what it is given and calls back.
class AppImageUploader : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onAdd;
        std::function<void(int)> onRemove;
        std::function<void(int)> onRetry;
        std::function<void(int)> onPreview;
    };

    AppImageUploader(Callbacks callbacks, int maxCount = 5, int columns = 3, double tileSize = 68,
                     double runSpacing = 8, QWidget* parent = nullptr);

    void setItems(const QList<UploadItemPtr>& items);
    const QList<UploadItemPtr>& items() const { return items_; }
    QString addButtonId = QStringLiteral("feedback.upload.screenshot.button");
    QString itemId = QStringLiteral("feedback.upload.screenshot.item");

    // Horizontal gap between tiles for `width` (8 when unbounded).
    double spacingFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place();

    Callbacks callbacks_;
    int maxCount_;
    int columns_;
    double tileSize_;
    double runSpacing_;
    QList<UploadItemPtr> items_;
    QList<QWidget*> tiles_;
};

}  // namespace doro
