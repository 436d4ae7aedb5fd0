/*
 * Turns a tree of item descriptions into live Qt layouts. Each Item constructor captures its input
 * in a closure, so labels, gaps and nested layouts are created only when makeLayout runs the
 * closures, in list order. attachTo installs the result on an existing widget, and build makes a
 * widget first and then does the same. The parent widget is handed down through nested boxes, so
 * labels at every depth start with the same parent.
 */
#include "shared/base/layout_builder.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace doro::layout {

QLabel* label(const Text& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text.text);
    if (!text.id.isEmpty()) l->setObjectName(text.id);
    if (text.pixelSize || text.weight) {
        // Starting from the label's current font keeps the family, and the size or weight when
        // only the other one is given.
        QFont f = l->font();
        if (text.pixelSize) f.setPixelSize(*text.pixelSize);
        if (text.weight) f.setWeight(*text.weight);
        l->setFont(f);
    }
    if (text.color) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, *text.color);
        l->setPalette(p);
    }
    if (!text.styleSheet.isEmpty()) l->setStyleSheet(text.styleSheet);
    if (text.alignment) l->setAlignment(text.alignment);
    if (text.wordWrap) l->setWordWrap(true);
    return l;
}

Item::Item(QWidget* widget)
    : add_([widget](QBoxLayout* layout, QWidget*) {
          // Only the pointer is captured, so the widget must still exist when the layout is made.
          if (widget) layout->addWidget(widget);
      }) {}

Item::Item(Text text)
    : add_([text = std::move(text)](QBoxLayout* layout, QWidget* parent) { layout->addWidget(label(text, parent)); }) {}

Item::Item(Space space) : add_([space](QBoxLayout* layout, QWidget*) { layout->addSpacing(space.size); }) {}

Item::Item(Stretch stretch) : add_([stretch](QBoxLayout* layout, QWidget*) { layout->addStretch(stretch.factor); }) {}

Item::Item(Cell cell)
    : add_([cell](QBoxLayout* layout, QWidget*) {
          if (cell.widget) layout->addWidget(cell.widget, cell.stretch, cell.alignment);
      }) {}

// Captures a copy, so a temporary Row or Column can be passed. Slicing it to Box loses nothing,
// because the derived types add no fields.
Item::Item(const Box& box)
    : add_([box](QBoxLayout* layout, QWidget* parent) { layout->addLayout(box.makeLayout(parent)); }) {}

void Item::addTo(QBoxLayout* layout, QWidget* parent) const { add_(layout, parent); }

Box::Box(QBoxLayout::Direction direction, std::initializer_list<Item> items) : direction_(direction), items_(items) {}

Box& Box::spacing(int spacing) {
    spacing_ = spacing;
    return *this;
}

Box& Box::margins(QMargins margins) {
    margins_ = margins;
    return *this;
}

Box& Box::margins(int left, int top, int right, int bottom) { return margins(QMargins(left, top, right, bottom)); }

Box& Box::add(Item item) {
    items_.push_back(std::move(item));
    return *this;
}

// The layout is created without a parent so that either addLayout or setLayout can take it; until
// then the caller owns it.
QBoxLayout* Box::makeLayout(QWidget* parent) const {
    auto* layout = new QBoxLayout(direction_);
    layout->setContentsMargins(margins_);
    layout->setSpacing(spacing_);
    for (const Item& item : items_) item.addTo(layout, parent);
    return layout;
}

QBoxLayout* Box::attachTo(QWidget* widget) const {
    QBoxLayout* layout = makeLayout(widget);
    // The widget must not have a layout yet, because Qt does not replace an installed one.
    widget->setLayout(layout);
    return layout;
}

QWidget* Box::build(QWidget* parent, const QString& id) const {
    auto* widget = new QWidget(parent);
    if (!id.isEmpty()) widget->setObjectName(id);
    attachTo(widget);
    return widget;
}

Column::Column(std::initializer_list<Item> items) : Box(QBoxLayout::TopToBottom, items) {}

Row::Row(std::initializer_list<Item> items) : Box(QBoxLayout::LeftToRight, items) {}

}  // namespace doro::layout
