/*
 * Checks a form preview in three layers: parsing a loose description into areas and fields, the
 * arithmetic that places fields on a grid, and the widgets built from it. The parser tests pass
 * lists, maps and text in several shapes and look at the plain data that comes out. The preview
 * tests put a description in a payload, build it through the component registry and find the
 * resulting controls by object name, then click them or call them directly. The last test covers
 * the wrapping row layout by itself.
 */
#include "vexa_components/components/m_form/m_form.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/flow_layout.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include "kit/ordered_map.h"
#include "kit/overlay.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QTest>

using namespace vexa;

namespace {

using M = QVariantMap;
using L = QVariantList;

// Reduces fields to their names, so that a whole order can be compared at once.
QStringList names(const QList<MFormFieldData>& fields) {
    QStringList out;
    for (const auto& f : fields) out.append(f.name);
    return out;
}

}  // namespace

TEST(MFormModel, AreasInTheDescriptionsOrder) {
    // A plain list makes a single area. An entry may give its name under "name" or "key", and the
    // entry that isn't a map is dropped, leaving a and b.
    const auto one = parseFormAreas(L{M{{S("name"), S("a")}}, M{{S("key"), S("b")}}, S("x")}, {});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(names(one[0].fields), (QStringList{S("a"), S("b")}));

    // Equal orders keep the description's own key order, which a sorted map would lose.
    kit::OrderedMap areas;
    // The areas are inserted as zeta, alpha, first with orders 1, 1 and 0. The sort puts first in
    // front and leaves the tie as inserted, so the names come out f, z, a. A sort that isn't
    // stable could swap the last two.
    areas.insert(S("zeta"), M{{S("order"), 1}, {S("formItem"), L{M{{S("name"), S("z")}}}}});
    areas.insert(S("alpha"), M{{S("order"), 1}, {S("formItem"), L{M{{S("name"), S("a")}}}}});
    areas.insert(S("first"), M{{S("order"), 0}, {S("formItem"), L{M{{S("name"), S("f")}}}}});
    // A value that isn't a map is skipped, which is why three areas remain out of four entries.
    areas.insert(S("skip"), S("not an area"));
    const auto sorted = parseFormAreas(QVariant::fromValue(areas), {});
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted[0].fields[0].name, S("f"));
    EXPECT_EQ(sorted[1].fields[0].name, S("z"));
    EXPECT_EQ(sorted[2].fields[0].name, S("a"));
    // The keys of a plain map are sorted, a before b, so "one" can only come first because of its
    // lower order number.
    const auto byOrder = parseFormAreas(M{{S("a"), M{{S("order"), 2}, {S("formItem"), L{M{{S("name"), S("two")}}}}}},
                                          {S("b"), M{{S("order"), 1}, {S("formItem"), L{M{{S("name"), S("one")}}}}}}},
                                        {});
    EXPECT_EQ(byOrder[0].fields[0].name, S("one"));

    // Input without a usable area gives the built-in demo form instead of an empty one. That
    // includes a map whose value isn't an area.
    for (const QVariant& nothing : {QVariant(), QVariant(S("text")), QVariant(M{{S("a"), 1}})}) {
        const auto demo = parseFormAreas(nothing, {});
        ASSERT_EQ(demo.size(), 1);
        EXPECT_EQ(demo[0].fields.size(), 13);
        EXPECT_EQ(demo[0].fields[0].label, S("名称"));
        EXPECT_EQ(demo[0].fields[12].type, S("selectAutoMode"));
    }
}

TEST(MFormModel, Fields) {
    // The second argument holds the current values by field name. The fields are copied out of the
    // temporary area list, so they remain valid after it is gone.
    const auto fields = parseFormAreas(L{M{}, M{{S("name"), S("r")}, {S("isRender"), false}},
                                         M{{S("name"), S("h")}, {S("hidden"), S("true")}},
                                         M{{S("name"), S("s")},
                                           {S("type"), S("select")},
                                           {S("valueEnum"), L{M{{S("value"), 1}, {S("label"), S("One")}}}}},
                                         M{{S("name"), S("t")}, {S("type"), S("select")}, {S("options"), L{S("x")}}},
                                         M{{S("name"), S("m")},
                                           {S("type"), S("selectAutoMode")},
                                           {S("options"), L{M{{S("value"), S("1")}, {S("label"), S("One")}}}}}},
                                       {{S("s"), S("1")}, {S("t"), S("1")}, {S("m"), L{S("1"), S(""), S("2")}}})[0]
                            .fields;
    // An empty map still makes a field, with an empty name and a default label.
    EXPECT_EQ(fields[0].name, S(""));
    EXPECT_EQ(fields[0].label, S("字段"));
    // A field is hidden through isRender set to false. The "hidden" key doesn't do it, as the next
    // line shows.
    EXPECT_TRUE(fields[1].hidden);
    EXPECT_FALSE(fields[2].hidden);
    // The option value is the number 1 and the current value the text "1", and they still match,
    // so the label is shown.
    EXPECT_EQ(fields[3].displayValue, S("One"));
    // The value isn't among the options, so it is shown as it is.
    EXPECT_EQ(fields[4].displayValue, S("1"));
    // Each selected value is looked up by itself: "1" finds its label, the empty one is dropped,
    // and "2" has no option and stands for itself.
    EXPECT_EQ(fields[5].selectedLabels, (QStringList{S("One"), S("2")}));

    // Options may come as text holding JSON objects with commas between them and no enclosing
    // brackets. An option without a label uses its value as one.
    const auto fromText = parseFormOptionItems(S(R"({"value": "a", "label": "A"}, {"value":"b"})"));
    EXPECT_EQ(fromText, (QList<MFormOptionData>{{S("a"), S("A")}, {S("b"), S("b")}}));
    // An empty value is treated differently by source: in text the option is dropped, while in a
    // list the label takes the place of the value.
    EXPECT_TRUE(parseFormOptionItems(S(R"({"value": "", "label": "X"})")).isEmpty());
    EXPECT_EQ(parseFormOptionItems(L{M{{S("value"), S("")}, {S("label"), S("X")}}}),
              (QList<MFormOptionData>{{S("X"), S("X")}}));
    // Numbers and numeric text are kept in order, and other entries are left out.
    EXPECT_EQ(formParseGutter(L{8, S("12"), S("x")}), (QList<double>{8, 12}));
}

TEST(MFormLayout, GridArithmetic) {
    // Three columns need two gaps of 24, which is 48 and more than the width of 40. Two columns
    // need one gap and leave 16, so each is 8 wide. At a width of 10 not even one gap fits, and
    // one column is the least. With no bound on the width the requested count stands.
    EXPECT_EQ(formEffectiveColumnCount(3, 40, 24), 2);
    EXPECT_DOUBLE_EQ(formColumnWidth(40, 24, 2), 8);
    EXPECT_EQ(formEffectiveColumnCount(3, 10, 24), 1);
    EXPECT_EQ(formEffectiveColumnCount(4, std::numeric_limits<double>::infinity(), 24), 4);
    struct Case {
        std::optional<int> span;
        int columns;
        int expected;
    };
    // Spans count in 24ths of the row. 12 of 24 over 3 columns is 1.5 and becomes 2, and 24 takes
    // all 3. A span of 1 would be 0.125 of a column, so the result is held at 1, as it is for
    // negative and missing spans.
    for (const Case& c : {Case{12, 3, 2}, Case{24, 3, 3}, Case{1, 3, 1}, Case{-3, 3, 1}, Case{std::nullopt, 3, 1}}) {
        MFormFieldData f;
        f.colSpan = c.span;
        EXPECT_EQ(formFieldColumnSpan(f, c.columns), c.expected) << c.span.value_or(0);
    }
    MFormFieldData title;
    title.type = S("title");
    // A title takes the whole row without any span being set.
    EXPECT_EQ(formFieldColumnSpan(title, 3), 3);
    EXPECT_EQ(formWidthFactor(S("50%")), 0.5);
    EXPECT_EQ(formWidthFactor(S("full")), 1.0);
    // No factor means that the width isn't a share of the column, which is different from a factor
    // of 1.
    EXPECT_FALSE(formWidthFactor(S("auto")));
    const ThemeResolver r(vexaTheme());
    // Weights go up to the next hundred, so 601 becomes 700. Words aren't read here and give 400,
    // even "bold".
    EXPECT_EQ(formFontWeight(r, 450), 500);
    EXPECT_EQ(formFontWeight(r, 601), 700);
    EXPECT_EQ(formFontWeight(r, S("bold")), 400);
}

TEST(MFormPreview, ControlsAndSelect) {
    QWidget window;
    window.resize(384, 900);
    // The overlay layer belongs to the window and has to exist before a select opens its menu,
    // since the menu's entries are held there.
    auto* overlay = new kit::OverlayLayer(&window);
    PreviewPayload p;
    p.componentName = S("MForm");
    p.theme = vexaTheme();
    p.props = {
        {S("formProps"), M{{S("requiredMark"), false}}},
        {S("formItem"),
         L{M{{S("name"), S("n")}, {S("label"), S("Name")}, {S("required"), true}, {S("type"), S("weird")}},
           M{{S("name"), S("r")}, {S("type"), S("radio")}, {S("options"), L{S("a"), S("b"), S("c"), S("d"), S("e")}}},
           M{{S("name"), S("e")}, {S("type"), S("select")}},
           M{{S("name"), S("s")}, {S("type"), S("select")}, {S("options"), L{S("x"), S("y")}}},
           M{{S("name"), S("t")},
             {S("type"), S("selectAutoMode")},
             {S("options"), L{S("1"), S("2"), S("3"), S("4")}},
             {S("value"), L{S("1"), S("2"), S("3"), S("4")}}}}}};
    auto built = createDefaultComponentRegistry().build(p);
    auto* form = dynamic_cast<MForm*>(built.get());
    // From here the window owns the form too, so the test ends by releasing built. If an ASSERT
    // returns earlier, built is destroyed before the window and the form takes itself off its
    // parent.
    form->setParent(&window);
    form->setGeometry(0, 0, 384, 900);
    window.show();
    // Sizes and positions are read below, so the pending layout work has to run first.
    QCoreApplication::processEvents();

    // The field has an unknown type and falls back to a text input. It is required as well, but
    // requiredMark is false for the form, so no mark is shown.
    auto* input = form->findChild<QLineEdit*>(S("mform-field-input-n-"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->placeholderText(), S("请输入"));
    EXPECT_FALSE(form->findChild<QWidget*>(S("mform-required-mark")));
    auto* radios = form->findChild<QWidget*>(S("mform-radio-group"));
    ASSERT_TRUE(radios);
    // Five options are given and the preview draws the first three. No value is set, so the first
    // one appears selected.
    EXPECT_TRUE(form->findChild<QWidget*>(S("mform-radio-c")));
    EXPECT_FALSE(form->findChild<QWidget*>(S("mform-radio-d")));
    EXPECT_TRUE(form->findChild<QWidget*>(S("mform-radio-a"))->property("selected").toBool());
    // The options stand 8 apart in a row.
    EXPECT_EQ(form->findChild<QWidget*>(S("mform-radio-b"))->x() -
                  form->findChild<QWidget*>(S("mform-radio-a"))->geometry().right() - 1,
              8);

    auto* empty = form->findChild<MFormSelectPreview*>(S("mform-select-e"));
    EXPECT_EQ(empty->shownText(), S("请选择"));
    // A select without options can't open its menu, and calling openMenu() directly has no effect
    // either.
    EXPECT_FALSE(empty->menuEnabled());
    empty->openMenu();
    EXPECT_FALSE(empty->isMenuOpen());

    auto* select = form->findChild<MFormSelectPreview*>(S("mform-select-s"));
    QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(select->isMenuOpen());
    // One open menu accounts for two entries in the overlay.
    EXPECT_EQ(overlay->entries().size(), 2);
    EXPECT_EQ(select->menuSurface().width(), select->width());
    ASSERT_EQ(select->menuEntries().size(), 2);
    EXPECT_EQ(select->menuEntries()[0]->height(), 64);
    // Choosing an option closes the menu and puts the option's label in the field.
    QTest::mouseClick(select->menuEntries()[1], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(select->isMenuOpen());
    EXPECT_EQ(select->shownText(), S("y"));

    auto* tags = form->findChild<MFormSelectPreview*>(S("mform-select-t"));
    // Four values are selected but at most three tags are shown.
    EXPECT_EQ(tags->shownTags(), (QStringList{S("1"), S("2"), S("3")}));
    tags->openMenu();
    // Selecting a chosen option removes it, which makes room for the fourth tag. Selecting it
    // again adds it at the end, so the labels follow the order of choice and not that of the
    // options.
    tags->selectOption(S("1"));
    EXPECT_EQ(tags->shownTags(), (QStringList{S("2"), S("3"), S("4")}));
    tags->selectOption(S("1"));
    EXPECT_EQ(tags->selectedLabels(), (QStringList{S("2"), S("3"), S("4"), S("1")}));
    (void)built.release();
}

TEST(MFormPreview, FieldWidthShare) {
    PreviewPayload p;
    p.componentName = S("MForm");
    p.theme = vexaTheme();
    p.props = {{S("formItem"), L{M{{S("name"), S("half")}, {S("__previewStyle"), M{{S("fieldWidth"), S("50%")}}}}}},
               {S("formProps"), M{}}};
    auto built = createDefaultComponentRegistry().build(p);
    built->resize(384, 200);
    built->show();
    QCoreApplication::processEvents();
    // The fraction box spans the room the field has, and the shell inside takes the 50% share of
    // it.
    auto* box = built->findChild<QWidget*>(S("mform-field-fraction"));
    ASSERT_TRUE(box);
    auto* shell = box->findChild<QWidget*>(S("mform-field-shell"));
    EXPECT_EQ(shell->width(), box->width() / 2);
    // Without this check the comparison above would also hold if both widths were 0.
    EXPECT_GT(shell->width(), 50);
}

TEST(MFormPreview, DisabledForm) {
    PreviewPayload p;
    p.componentName = S("MForm");
    p.theme = vexaTheme();
    p.props = {{S("disabled"), S("true")},
               {S("formItem"),
                L{M{{S("name"), S("n")}, {S("__previewStyle"), M{{S("$disabled"), M{{S("color"), S("#ff0000")}}}}}},
                  M{{S("name"), S("s")}, {S("type"), S("select")}, {S("options"), L{S("x")}}}}}};
    auto built = createDefaultComponentRegistry().build(p);
    auto* form = dynamic_cast<MForm*>(built.get());
    form->resize(384, 400);
    form->show();
    auto* shell = form->findChild<QWidget*>(S("mform-field-shell"));
    ASSERT_TRUE(shell);
    // The dimming is a graphics effect on the shell, so it fades the field's contents as a whole.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(shell->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.55);
    auto* input = form->findChild<QLineEdit*>(S("mform-field-input-n-"));
    EXPECT_FALSE(input->isEnabled());
    // The "$disabled" block of the field's style supplies this colour, which applies because the
    // whole form is disabled.
    EXPECT_EQ(input->palette().color(QPalette::Text), QColor(0xFF, 0, 0));
    EXPECT_FALSE(form->findChild<MFormSelectPreview*>(S("mform-select-s"))->menuEnabled());
}

// Items keep their width, 8 apart; a row that runs out of width continues on the next, 8 lower.
TEST(FlowLayoutRows, WrapsWhenTheNextItemDoesNotFit) {
    // Three items of 100 with gaps of 8 need 316, which fits in 400. In 250 two of them take 208
    // and the third moves down to 30 + 8 = 38, for a height of 68. In 90 not even one fits, yet
    // each keeps its width on its own row: 3 * 30 + 2 * 8 = 106.
    const struct {
        int width;
        QList<QPoint> at;
        int height;
    } cases[] = {{400, {{0, 0}, {108, 0}, {216, 0}}, 30},
                 {250, {{0, 0}, {108, 0}, {0, 38}}, 68},
                 {90, {{0, 0}, {0, 38}, {0, 76}}, 106}};
    for (const auto& c : cases) {
        QWidget host;
        auto* flow = new vexa::FlowLayout(8, 8, &host);
        QList<QWidget*> items;
        for (int i = 0; i < 3; ++i) {
            auto* w = new QWidget(&host);
            w->setFixedSize(100, 30);
            flow->addWidget(w);
            items.append(w);
        }
        EXPECT_EQ(flow->heightForWidth(c.width), c.height) << c.width;
        // The host gets the very height the layout asked for, so the positions also show that the
        // height is enough for the rows.
        host.resize(c.width, flow->heightForWidth(c.width));
        host.show();
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]->pos(), c.at[i]) << c.width << " item " << i;
    }
}
