#pragma once

#include <QLayout>
#include <QList>

namespace vexa {

// Lays its items out in rows from the left, wrapping to a new row when the next item does not fit;
// `spacing` between items in a row and between rows. Items keep their size hints; rows are as high
// as their tallest item, and items are centred in their row when `centreRows` is set.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int hSpacing, int vSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void setCentreRows(bool centre) { centreRows_ = centre; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int hSpacing_;
    int vSpacing_;
    bool centreRows_ = false;
};

}  // namespace vexa
