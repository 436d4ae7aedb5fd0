/*
 * Lays out square screenshot tiles in a fixed number of columns and turns taps into callbacks that
 * carry the item's index. Each setItems call throws the tiles away and builds new ones, which load
 * their picture or start a spinner from the status found at that moment. Because items are shared
 * and changed in place, the owner has to call setItems again after a status change. Resizing only
 * moves the existing tiles; the column count and the tile size stay as constructed.
 */
#include "shared/common/widgets/image/app_image_uploader.h"

#include "shared/common/widgets/dialog_parts.h"

#include "kit/translations.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace doro {

namespace {

const QColor kBrand{0x16, 0x77, 0xFF};
const QColor kAssist{0xE5, 0xE6, 0xEB};
const QColor kDanger{0xF5, 0x3F, 0x3F};
const QColor kSecondary{0xF5, 0xF7, 0xFA};
constexpr double kRadius = 8;

// One tile: draws its state and reports taps on itself or on its delete corner.
class Tile : public QWidget {
public:
    // A null item makes this the add tile. Picture and spinner are chosen here once, while
    // painting reads the status anew, so a tile kept across a change from uploading to success
    // would still have its spinner and no picture to draw.
    Tile(UploadItemPtr item, double size, std::function<void()> onTap, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent),
          item_(std::move(item)),
          size_(size),
          onTap_(std::move(onTap)),
          onRemove_(std::move(onRemove)) {
        setFixedSize(int(size), int(size));
        setCursor(Qt::PointingHandCursor);
        if (item_ && (item_->status == UploadStatus::idle || item_->status == UploadStatus::success)) {
            QImageReader reader(item_->localPath);
            // Caps the memory one picture may take while decoding, in megabytes. A file over the
            // cap, like a missing or unreadable one, gives a null image and is painted as a broken
            // picture.
            reader.setAllocationLimit(64);
            // Set before read() so that the reader delivers the picture at tile size and the
            // full-size image isn't kept for each tile.
            reader.setScaledSize(QSize(int(size), int(size)));
            image_ = reader.read();
        }
        if (item_ && item_->status == UploadStatus::uploading) {
            auto* spinner = new CircularSpinner(24, 2, kBrand, this);
            spinner->move(int((size - 24) / 2), int((size - 24) / 2));
        }
    }

    // Shared by painting and hit testing, so the drawn cross and its tap area stay together. For a
    // 68 px tile the square is 14 wide at x = 68 - 2 - 14 = 52, y = 2; for an 80 px tile it is 18
    // wide at x = 58, y = 4.
    QRectF deleteRect() const {
        const bool big = size_ >= 70;
        const double side = big ? 18 : 14;
        const double margin = big ? 4 : 2;
        return QRectF(size_ - margin - side, margin, side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, size_, size_), kRadius, kRadius);
        p.fillPath(clip, kSecondary);
        const bool big = size_ >= 70;
        QFont f = font();
        f.setPixelSize(big ? 14 : 12);
        if (!item_) {
            // The add tile.
            p.setPen(QPen(QColor(0x86, 0x90, 0x9C), 1.5));
            const QPointF c(size_ / 2, size_ / 2);
            p.drawLine(c + QPointF(-7, 0), c + QPointF(7, 0));
            p.drawLine(c + QPointF(0, -7), c + QPointF(0, 7));
            DashedRRectPainter{kAssist, 0.5, kRadius}.paint(p, QRectF(0, 0, size_, size_));
            // Leaves before the solid border and the delete corner, which belong to tiles with an
            // item.
            return;
        }
        if (item_->status == UploadStatus::idle || item_->status == UploadStatus::success) {
            p.save();
            // Cuts the picture to the rounded corners. The restore below lifts the clip again, so
            // the border and the delete corner are drawn unclipped.
            p.setClipPath(clip);
            if (!image_.isNull()) {
                p.drawImage(QRectF(0, 0, size_, size_), image_);
            } else {
                // Broken image: a framed picture with a slash.
                p.setPen(QPen(QColor(0xC9, 0xCD, 0xD4), 1.5));
                const QRectF r(size_ / 2 - 12, size_ / 2 - 10, 24, 20);
                p.drawRect(r);
                p.drawLine(r.topLeft(), r.bottomRight());
            }
            p.restore();
        } else if (item_->status == UploadStatus::failed) {
            f.setWeight(QFont::Medium);
            p.setFont(f);
            p.setPen(kBrand);
            p.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter, kit::tr(QStringLiteral("feedbackImageRetry")));
            f.setWeight(QFont::Normal);
            // The note shrinks (to 9 px at least) until it fits the tile with 2 px either side.
            const QString note = kit::tr(QStringLiteral("feedbackImageUploadFailed"));
            while (f.pixelSize() > 9 && QFontMetricsF(f).horizontalAdvance(note) > size_ - 4)
                f.setPixelSize(f.pixelSize() - 1);
            p.setFont(f);
            p.setPen(kDanger);
            p.drawText(QRectF(0, 0, size_, size_ - 4), Qt::AlignHCenter | Qt::AlignBottom, note);
        }
        // The 0.5 px stroke is centred on its path, so the path is inset by 0.25 to keep the whole
        // line inside the tile.
        p.setPen(QPen(kAssist, 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.25, 0.25, size_ - 0.5, size_ - 0.5), kRadius, kRadius);
        // The delete corner.
        const QRectF d = deleteRect();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawEllipse(d);
        p.setPen(QPen(Qt::white, 1.2));
        const QPointF c = d.center();
        const double k = d.width() * 0.22;
        p.drawLine(c + QPointF(-k, -k), c + QPointF(k, k));
        p.drawLine(c + QPointF(-k, k), c + QPointF(k, -k));
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        // A press that is dragged off the tile before release counts as cancelled.
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
        // The tap area is 2 px larger than the circle on each side and is tested first, so a tap
        // there doesn't also open or retry the item.
        if (item_ && deleteRect().adjusted(-2, -2, 2, 2).contains(e->position())) {
            if (onRemove_) onRemove_();
            return;
        }
        if (onTap_) onTap_();
    }

private:
    UploadItemPtr item_;
    double size_;
    std::function<void()> onTap_;
    std::function<void()> onRemove_;
    QImage image_;
};

}  // namespace

QList<qreal> DashedRRectPainter::dashPattern() const {
    // Qt multiplies dash lengths by the pen width: at 0.5 the pattern is 10, 10, which draws 5 px.
    // A zero-width pen is drawn 1 px wide, so 1 is used, which also avoids dividing by zero.
    const double w = strokeWidth > 0 ? strokeWidth : 1;
    return {5.0 / w, 5.0 / w};
}

void DashedRRectPainter::paint(QPainter& painter, const QRectF& rect) const {
    QPen pen(color, strokeWidth);
    pen.setDashPattern(dashPattern());
    // Other cap styles would extend each dash by half the stroke at both ends and shorten the
    // gaps.
    pen.setCapStyle(Qt::FlatCap);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double inset = strokeWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

AppImageUploader::AppImageUploader(Callbacks callbacks, int maxCount, int columns, double tileSize, double runSpacing,
                                   QWidget* parent)
    : QWidget(parent),
      callbacks_(std::move(callbacks)),
      maxCount_(maxCount),
      columns_(columns),
      tileSize_(tileSize),
      runSpacing_(runSpacing) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

void AppImageUploader::setItems(const QList<UploadItemPtr>& items) {
    items_ = items;
    rebuild();
}

double AppImageUploader::spacingFor(int width) const {
    if (width <= 0 || width >= QWIDGETSIZE_MAX || columns_ < 2) return 8;
    // Spreads the leftover width between the columns. With three tiles of 68, a width of 220 gives
    // (220 - 204) / 2 = 8 and 300 gives 48; a width under 204 gives 0, so tiles run past the edge
    // but never overlap.
    return std::max(0.0, (width - columns_ * tileSize_) / (columns_ - 1));
}

// The width doesn't matter because the column count is fixed. Three items of at most five plus the
// add tile make 4 tiles, so (4 + 2) / 3 = 2 rows and 2 * 68 + 8 = 144 px. An empty grid still
// takes one row.
int AppImageUploader::heightForWidth(int) const {
    const int count = int(items_.size()) + (items_.size() < maxCount_ ? 1 : 0);
    const int rows = std::max(1, (count + columns_ - 1) / columns_);
    return int(std::ceil(rows * tileSize_ + (rows - 1) * runSpacing_));
}

QSize AppImageUploader::sizeHint() const {
    return QSize(int(columns_ * tileSize_ + (columns_ - 1) * 8), heightForWidth(0));
}

void AppImageUploader::rebuild() {
    // A tile may be running the tap that led here: let it go after the event.
    for (QWidget* t : tiles_) {
        t->hide();
        t->deleteLater();
    }
    tiles_.clear();
    for (int i = 0; i < items_.size(); ++i) {
        const UploadItemPtr item = items_[i];
        // Holds the index, which is valid only for the current list; a new list gets new tiles and
        // so new indices. The status is read at the time of the tap: failed retries, uploading
        // does nothing, the others preview.
        auto onTap = [this, i, item] {
            if (item->status == UploadStatus::failed) {
                if (callbacks_.onRetry) callbacks_.onRetry(i);
            } else if (item->status != UploadStatus::uploading) {
                if (callbacks_.onPreview) callbacks_.onPreview(i);
            }
        };
        auto* tile = new Tile(
            item, tileSize_, onTap,
            [this, i] {
                if (callbacks_.onRemove) callbacks_.onRemove(i);
            },
            this);
        tile->setObjectName(itemId);
        tiles_ << tile;
    }
    if (items_.size() < maxCount_) {
        auto* add = new Tile(
            nullptr, tileSize_,
            [this] {
                if (callbacks_.onAdd) callbacks_.onAdd();
            },
            {}, this);
        add->setObjectName(addButtonId);
        add->setAccessibleName(addButtonId);
        tiles_ << add;
    }
    // Children added to a parent that is already visible stay hidden until shown explicitly.
    for (QWidget* t : tiles_) t->show();
    place();
    // The number of rows may have changed, so the surrounding layout has to ask for the height
    // again.
    updateGeometry();
}

void AppImageUploader::place() {
    const double gap = spacingFor(width());
    for (int i = 0; i < tiles_.size(); ++i) {
        const int row = i / columns_;
        const int col = i % columns_;
        // Rounds the full offset rather than adding up rounded steps, so a fractional gap doesn't
        // accumulate an error across the columns.
        tiles_[i]->move(int(std::round(col * (tileSize_ + gap))), int(std::round(row * (tileSize_ + runSpacing_))));
    }
}

void AppImageUploader::resizeEvent(QResizeEvent*) { place(); }

}  // namespace doro
