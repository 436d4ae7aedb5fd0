#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

class QLabel;
class QWidget;

// A declarative way to write the widget trees that screens build and rebuild:
//
//   layout::Column{layout::Text{.text = title, .id = QStringLiteral("x.title"), .pixelSize = 16},
//                  layout::Space{12}, input, layout::Stretch{}}
//       .attachTo(this);
//
// Qt Creator's layout builder has this shape, but it ships only inside the IDE's private
// libraries (no headers, no development package), and no packaged library offers one for Qt
// Widgets; so this is our own, kept to boxes, spacing, stretch and plain-text labels.
namespace doro::layout {

// A label for a text from outside (a translation, a manager value, user input): always plain
// text, so markup in it is shown as typed; named by its automation id when one is given.
// Unset fields keep the label's defaults; a style sheet is applied after the font and colour.
struct Text {
    QString text{};
    QString id{};
    std::optional<int> pixelSize{};
    std::optional<QColor> color{};
    std::optional<QFont::Weight> weight{};
    QString styleSheet{};
    Qt::Alignment alignment = {};
    bool wordWrap = false;
};

// The label for `text`, owned by `parent`.
QLabel* label(const Text& text, QWidget* parent = nullptr);

// A fixed gap along the box.
struct Space {
    int size = 0;
};

// A stretchable gap along the box.
struct Stretch {
    int factor = 1;
};

// A widget with its stretch factor and alignment inside the box.
struct Cell {
    QWidget* widget = nullptr;
    int stretch = 0;
    Qt::Alignment alignment = {};
};

class Box;

// One entry of a box: a widget (none is skipped), a label, a gap, a stretch or a nested box.
class Item {
public:
    Item(QWidget* widget);
    Item(Text text);
    Item(Space space);
    Item(Stretch stretch);
    Item(Cell cell);
    Item(const Box& box);

    void addTo(QBoxLayout* layout, QWidget* parent) const;

private:
    std::function<void(QBoxLayout*, QWidget*)> add_;
};

// A row or column of items; margins and spacing are 0 unless set.
class Box {
public:
    Box& spacing(int spacing);
    Box& margins(QMargins margins);
    Box& margins(int left, int top, int right, int bottom);
    // Appends an item after the listed ones (for entries that depend on state).
    Box& add(Item item);

    // Lays the items out in `widget`, which becomes their parent. Returns the installed layout.
    QBoxLayout* attachTo(QWidget* widget) const;
    // A new widget, owned by `parent` and named `id` when given, with the items laid out in it.
    QWidget* build(QWidget* parent = nullptr, const QString& id = {}) const;
    // The box as a layout of its own, for a parent layout to take.
    QBoxLayout* makeLayout(QWidget* parent) const;

protected:
    Box(QBoxLayout::Direction direction, std::initializer_list<Item> items);

private:
    QBoxLayout::Direction direction_;
    std::vector<Item> items_;
    int spacing_ = 0;
    QMargins margins_;
};

// Items one under another.
class Column : public Box {
public:
    Column(std::initializer_list<Item> items = {});
};

// Items side by side.
class Row : public Box {
public:
    Row(std::initializer_list<Item> items = {});
};

}  // namespace doro::layout
