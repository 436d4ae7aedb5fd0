/*
 * Places items left to right in rows that wrap at the available width. heightForWidth and
 * setGeometry both run arrange, the first only to measure and the second to move the items too, so
 * the height reported for a width is the height used at it. The layout owns its items and deletes
 * them in its destructor.
 */
#include "vexa_components/vexa/core/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace vexa {

FlowLayout::FlowLayout(int hSpacing, int vSpacing, QWidget* parent)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
    // The null result for an index out of range is what ends the destructor's loop.
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    // The widest single item sets the minimum width, not their sum, because the others can wrap
    // below it.
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row of everything: the width the items want; the height follows the width given.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        // Empty items, such as hidden widgets, take neither width nor spacing.
        if (item->isEmpty()) continue;
        width += item->sizeHint().width() + (shown++ > 0 ? hSpacing_ : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Groups the items into rows first, since a row's height must be known before its items can be
// placed or centred. Returns the total height with margins.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    QList<QList<QLayoutItem*>> rows(1);
    int x = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const int w = std::min(item->sizeHint().width(), std::max(0, area.width()));
        // In an area 100 wide with spacing 10, two items of 40 take 90; a third would need 140 and
        // starts a new row. The first item of a row is accepted at whatever width it has, already
        // cut to the area.
        if (!rows.last().isEmpty() && x + hSpacing_ + w > area.width()) {
            rows.append(QList<QLayoutItem*>());
            x = 0;
        }
        x += (rows.last().isEmpty() ? 0 : hSpacing_) + w;
        rows.last().append(item);
    }
    int y = area.y();
    bool first = true;
    for (const auto& row : rows) {
        if (row.isEmpty()) continue;
        if (!first) y += vSpacing_;
        first = false;
        int rowHeight = 0;
        for (const QLayoutItem* item : row) {
            const int w = std::min(item->sizeHint().width(), std::max(0, area.width()));
            rowHeight =
                std::max(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
        }
        if (apply) {
            int left = area.x();
            for (QLayoutItem* item : row) {
                const int w = std::min(item->sizeHint().width(), std::max(0, area.width()));
                const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
                const int top = centreRows_ ? y + (rowHeight - h) / 2 : y;
                // Without centring, an item is stretched to the full height of its row.
                item->setGeometry(QRect(left, top, w, centreRows_ ? h : rowHeight));
                left += w + hSpacing_;
            }
        }
        y += rowHeight;
    }
    const QMargins m = contentsMargins();
    // y began at the area's top, so the difference is the height of the rows alone: rows of 20 and
    // 30 with spacing 5 give 55, before margins.
    return y - area.y() + m.top() + m.bottom();
}

}  // namespace vexa
