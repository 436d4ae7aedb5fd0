/*
 * Checks that short declarative descriptions of labels, rows and columns turn into ordinary Qt
 * widgets and layouts. A column collects text, gaps, stretches, widgets and nested rows, and
 * becomes real either through attachTo(), which fills an existing host and returns its box layout,
 * or through build(), which makes a new named widget. The tests then read the result back through
 * Qt's own layout items, where the index shows the order. Widgets handed in without a parent end
 * up as children of the host, also those inside a nested row.
 */
#include "shared/base/layout_builder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace {

namespace layout = doro::layout;

TEST(LayoutBuilder, TextIsPlainAndNamedByItsId) {
    QWidget parent;
    // Markup from outside must show as typed, never as rich text.
    QLabel* l = layout::label({.text = QStringLiteral("<b>x</b>"),
                               .id = QStringLiteral("t.id"),
                               .pixelSize = 12,
                               .color = QColor(0x90, 0x93, 0x99),
                               .weight = QFont::Medium,
                               .alignment = Qt::AlignCenter,
                               .wordWrap = true},
                              &parent);
    EXPECT_EQ(l->parent(), &parent);
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_EQ(l->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(l->objectName(), QStringLiteral("t.id"));
    EXPECT_EQ(l->font().pixelSize(), 12);
    EXPECT_EQ(l->font().weight(), QFont::Medium);
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(0x90, 0x93, 0x99));
    EXPECT_EQ(l->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(l->wordWrap());

    // Unset fields keep the defaults; a style sheet is applied as given.
    QLabel* bare = layout::label({.text = QStringLiteral("y"), .styleSheet = QStringLiteral("color:#303133;")});
    EXPECT_EQ(bare->textFormat(), Qt::PlainText);
    EXPECT_TRUE(bare->objectName().isEmpty());
    // Compared with a fresh QLabel and not a number, since the default font depends on the
    // platform.
    EXPECT_EQ(bare->font().pixelSize(), QLabel().font().pixelSize());
    EXPECT_EQ(bare->styleSheet(), QStringLiteral("color:#303133;"));
    // No parent was passed, so nothing else would delete this label.
    delete bare;
}

TEST(LayoutBuilder, ColumnLaysOutItemsInOrderWithGapsAndStretch) {
    QWidget host;
    auto* button = new QPushButton(QStringLiteral("b"));
    auto* aligned = new QPushButton(QStringLiteral("c"));
    // Stands for an optional widget that is absent. It must leave no item behind, or the indexes
    // checked below would shift by one.
    QWidget* none = nullptr;
    QBoxLayout* box = layout::Column{layout::Text{.text = QStringLiteral("title"), .id = QStringLiteral("t")},
                                     layout::Space{12},
                                     button,
                                     none,
                                     layout::Row{layout::Stretch{}, layout::Cell{aligned, 0, Qt::AlignTop}}.spacing(8),
                                     layout::Stretch{2}}
                          .spacing(4)
                          .margins(1, 2, 3, 4)
                          .attachTo(&host);
    ASSERT_EQ(host.layout(), box);
    EXPECT_EQ(box->direction(), QBoxLayout::TopToBottom);
    EXPECT_EQ(box->spacing(), 4);
    EXPECT_EQ(box->contentsMargins(), QMargins(1, 2, 3, 4));
    // title, gap, button, row, stretch: the missing widget is skipped
    ASSERT_EQ(box->count(), 5);
    auto* title = qobject_cast<QLabel*>(box->itemAt(0)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->objectName(), QStringLiteral("t"));
    EXPECT_EQ(title->parent(), &host);
    EXPECT_EQ(box->itemAt(1)->spacerItem()->sizeHint().height(), 12);
    EXPECT_EQ(box->itemAt(2)->widget(), button);
    EXPECT_EQ(button->parent(), &host);
    auto* row = qobject_cast<QBoxLayout*>(box->itemAt(3)->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->direction(), QBoxLayout::LeftToRight);
    EXPECT_EQ(row->spacing(), 8);
    EXPECT_EQ(row->contentsMargins(), QMargins());
    // Index 1, because the row's leading stretch is an item of its own at index 0.
    EXPECT_EQ(row->itemAt(1)->widget(), aligned);
    EXPECT_EQ(row->itemAt(1)->alignment(), Qt::AlignTop);
    EXPECT_EQ(aligned->parent(), &host);
    EXPECT_EQ(box->stretch(4), 2);

    // Laid out: the stretch takes what is left below the row.
    host.resize(200, 400);
    host.show();
    box->activate();
    EXPECT_EQ(title->y(), 2);
    // QRect::bottom() is y + height - 1, so one more is taken off to get the free pixels between
    // the two widgets. The lower bound of 12 leaves room for the column's own spacing beside the
    // gap.
    EXPECT_GE(button->y() - title->geometry().bottom() - 1, 12);
    // The stretch in front pushes the button right, past the middle of the 200 wide host.
    EXPECT_GT(aligned->x(), 100);
}

TEST(LayoutBuilder, BuildMakesANamedWidgetAndAddAppendsInOrder) {
    QWidget parent;
    layout::Column col{layout::Text{.text = QStringLiteral("a")}};
    col.add(layout::Text{.text = QStringLiteral("b")});
    QWidget* built = col.build(&parent, QStringLiteral("section.id"));
    EXPECT_EQ(built->parent(), &parent);
    EXPECT_EQ(built->objectName(), QStringLiteral("section.id"));
    const auto labels = built->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    // Looked up by layout index, because the count of labels alone would not show that the added
    // one comes second.
    EXPECT_EQ(qobject_cast<QLabel*>(built->layout()->itemAt(1)->widget())->text(), QStringLiteral("b"));
}

}  // namespace
