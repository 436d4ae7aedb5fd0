/*
 * Checks how a dropdown menu turns props and a style variant into options, and how the rows made
 * from them react to clicks and hover. Parsing cases call the parse functions directly; widget
 * cases go through the component registry, or construct the menu themselves where they need to
 * hold the shared option list or choose the constructor's two flags. Depending on those flags a
 * click marks a row inside the widget, reaches the callbacks or does nothing.
 */
#include "vexa_components/components/m_dropdown/m_dropdown.h"
#include "test_text.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include <any>

using namespace vexa;

namespace {

VariantConfig variantWith(QVariantMap layout, QVariantMap itemDefaults = {}) {
    return VariantConfig(std::move(layout), {}, std::move(itemDefaults), {});
}

QStringList labels(const QList<MDropdownOption>& options) {
    QStringList out;
    for (const auto& o : options) out.append(o.label);
    return out;
}

std::unique_ptr<MDropdown> builtDropdown(QVariantMap props, PayloadCallbacks callbacks = {},
                                         VariantConfig variant = {}) {
    PreviewPayload p;
    p.componentName = S("MDropdown");
    p.props = std::move(props);
    p.styleVariant = variant;
    p.theme = vexaTheme();
    p.callbacks = std::move(callbacks);
    return std::unique_ptr<MDropdown>(dynamic_cast<MDropdown*>(createDefaultComponentRegistry().build(p).release()));
}

// Events are processed after the click so that updates it has queued are done. Callers fetch
// rows() again afterwards instead of keeping a row pointer across a click.
void click(MDropdownRow* row) {
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, 4));
    QCoreApplication::processEvents();
}

}  // namespace

TEST(MDropdown, PlaceholderOptions) {
    // The count is read from the item defaults here and from the layout in the cases below; either
    // place works.
    const VariantConfig three = variantWith({}, {{S("itemCount"), 3}});
    const auto opts = parseDropdownOptions({}, &three);
    EXPECT_EQ(labels(opts), (QStringList{S("选项一"), S("选项二"), S("选项三")}));
    EXPECT_EQ(opts.at(2).value, S("option3"));
    EXPECT_FALSE(opts.at(0).icon);
    // Zero and a word both lead to one placeholder, so the list does not end up empty.
    for (const QVariant& count : {QVariant(0), QVariant(S("many"))}) {
        const VariantConfig v = variantWith({{S("itemCount"), count}});
        EXPECT_EQ(labels(parseDropdownOptions({}, &v)), QStringList{S("选项一")});
    }
    EXPECT_EQ(labels(parseDropdownOptions({})), QStringList{S("选项一")});
    const VariantConfig twelve =
        variantWith({{S("itemCount"), S("12")}, {S("iconSize"), S("whatever")}, {S("trailingIconSize"), QVariant()}});
    const auto many = parseDropdownOptions({}, &twelve);
    ASSERT_EQ(many.size(), 12);
    // Chinese numerals run up to nine and digits take over from ten, so index 8 and index 9 are
    // the two sides of the switch.
    EXPECT_EQ(many.at(8).label, S("选项九"));
    EXPECT_EQ(many.at(9).label, S("选项10"));
    EXPECT_EQ(many.at(11).label, S("选项12"));
    // Mere presence of the layout keys gives the icons.
    EXPECT_EQ(many.at(0).icon, S("setting"));
    EXPECT_EQ(many.at(0).selectedTrailingIcon, S("ok"));
    EXPECT_EQ(many.at(0).unselectedTrailingIcon, S("right"));
    // The flag is trimmed and compared without regard to case, and it overrides the icon that the
    // iconSize key alone would bring.
    const VariantConfig noLeading = variantWith({{S("iconSize"), 20}, {S("showLeadingIcon"), S(" FALSE ")}});
    EXPECT_FALSE(parseDropdownOptions({}, &noLeading).at(0).icon);
}

TEST(MDropdown, OptionsFromItems) {
    // Entries with neither text nor label are dropped, and when nothing remains the single
    // placeholder takes their place.
    EXPECT_EQ(labels(parseDropdownOptions({{S("items"), QVariantList{S(""), QVariantMap{{S("label"), S("")}}}}})),
              QStringList{S("选项一")});
    // Four entries give three options: text serves as the value, a value without a label doubles
    // as the label, the bare number is dropped, and a map holding just an icon is kept.
    const auto two = parseDropdownOptions(
        {{S("items"), QVariantList{S("a"), QVariantMap{{S("value"), S("b")}}, 7, QVariantMap{{S("icon"), S("pc")}}}}});
    ASSERT_EQ(two.size(), 3);
    EXPECT_EQ(two.at(0).value, S("a"));
    EXPECT_EQ(two.at(1).label, S("b"));
    EXPECT_EQ(two.at(2).icon, S("pc"));
    const auto states = parseDropdownOptions(
        {{S("items"), QVariantList{QVariantMap{{S("value"), S("x")}, {S("itemState"), S("SELECTED ")}},
                                   QVariantMap{{S("value"), S("y")}, {S("itemState"), S("chosen")}}}}});
    // States are trimmed and lower-cased before they are matched; a word that is not a known state
    // leaves the option without one.
    EXPECT_EQ(states.at(0).itemState, S("selected"));
    EXPECT_FALSE(states.at(1).itemState);
    EXPECT_TRUE(parseDropdownDisabled({{S("disabled"), S("true")}}));
    EXPECT_FALSE(parseDropdownDisabled({{S("disabled"), S("yes")}}));
}

TEST(MDropdown, MenuHeightAndPadding) {
    EXPECT_DOUBLE_EQ(MDropdownStyle::from({}, vexaTheme()).menuMaxHeight, 240);
    const auto capped = MDropdownStyle::from(variantWith({{S("itemHeight"), S("auto")},
                                                          {S("itemCount"), 4},
                                                          {S("menuPadding"), S("8 0")},
                                                          {S("menuMaxHeight"), 400}}),
                                             vexaTheme());
    // The configured limit of 400 is lowered to what the content needs. An automatic item height
    // counts as 48, so four items take 192, and padding of 8 above and below brings it to 208.
    EXPECT_DOUBLE_EQ(capped.menuMaxHeight, 4 * 48 + 16);
    const auto three = MDropdownStyle::from(variantWith({{S("menuPadding"), S("1 2 3")}}), vexaTheme());
    // Three values are not accepted as padding, so the default of 8 above and below applies.
    EXPECT_EQ(three.menuPadding, QMarginsF(0, 8, 0, 8));
    const auto width = MDropdownStyle::from(variantWith({{S("menuWidth"), S(" auto ")}}), vexaTheme());
    EXPECT_FALSE(width.menuWidth);
}

TEST(MDropdown, RowStatesAndTrailingParts) {
    const VariantConfig v = variantWith({{S("trailingIconSize"), 20}});
    auto d = builtDropdown(
        {{S("value"), S("b")},
         {S("items"),
          QVariantList{QVariantMap{{S("value"), S("a")}, {S("showRadio"), true}},
                       QVariantMap{{S("value"), S("b")}, {S("showRadio"), true}, {S("selectedTrailingIcon"), S("ok")}},
                       QVariantMap{{S("value"), S("c")}, {S("itemState"), S("disabled")}}}}},
        {}, v);
    const auto rows = d->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->trailingShown(), S("radio"));
    EXPECT_FALSE(rows[0]->isSelected());
    // A trailing icon for the selected state wins over the radio, even though this row asks for
    // both. The first row has no such icon and shows its radio.
    EXPECT_EQ(rows[1]->trailingShown(), S("ok"));
    EXPECT_TRUE(rows[1]->isSelected());
    EXPECT_EQ(rows[1]->background(), QColor(0xF5, 0xF7, 0xFA));
    EXPECT_FALSE(rows[2]->isTappable());
    EXPECT_EQ(rows[2]->background(), QColor(Qt::transparent));
}

TEST(MDropdown, PreviewSelectionAndHover) {
    auto d =
        builtDropdown({{S("items"), QVariantList{S("a"), S("b"),
                                                 QVariantMap{{S("value"), S("c")}, {S("itemState"), S("disabled")}}}}});
    d->show();
    click(d->rows()[0]);
    EXPECT_TRUE(d->rows()[0]->isSelected());
    click(d->rows()[1]);
    EXPECT_FALSE(d->rows()[0]->isSelected());
    EXPECT_TRUE(d->rows()[1]->isSelected());
    // Clicking the disabled row must leave the earlier mark alone, neither moving nor clearing it.
    click(d->rows()[2]);
    EXPECT_TRUE(d->rows()[1]->isSelected());
    EXPECT_FALSE(d->rows()[2]->isSelected());
    // The mark made by a click is the widget's own preview state; value() still reports only what
    // was configured.
    EXPECT_EQ(d->value(), S(""));

    MDropdownRow* row = d->rows()[0];
    // A synthetic enter event keeps the result independent of where the real pointer is. The
    // expected colour is in ARGB order: black with an alpha of 10 out of 255.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovered());
    EXPECT_EQ(row->background().rgba(), 0x0A000000u);
}

TEST(MDropdown, PreviewSelectionSurvivesOnlyTheSameListAndValue) {
    // The test holds the shared pointer itself, because whether a preview mark survives depends on
    // passing the very same list again.
    auto options = std::make_shared<const QList<MDropdownOption>>(
        parseDropdownOptions({{S("items"), QVariantList{S("a"), S("b")}}}));
    MDropdown d(MDropdownVariantConfig{}, options, S("x"), {}, vexaTheme(), true, false);
    d.show();
    click(d.rows()[1]);
    ASSERT_TRUE(d.rows()[1]->isSelected());
    d.setConfiguration(options, S("x"), {});
    EXPECT_TRUE(d.rows()[1]->isSelected());
    d.setConfiguration(options, S("y"), {});
    EXPECT_FALSE(d.rows()[1]->isSelected());
    // The new value has just cleared the mark, so it is set again; otherwise the last check would
    // pass without testing the list.
    click(d.rows()[1]);
    // Equal contents in a new list still clear the mark: lists are told apart by pointer, not by
    // comparing options.
    auto copy = std::make_shared<const QList<MDropdownOption>>(*options);
    d.setConfiguration(copy, S("y"), {});
    EXPECT_FALSE(d.rows()[1]->isSelected());
}

TEST(MDropdown, CallbackOrderAndInertRows) {
    QStringList calls;
    auto options =
        std::make_shared<const QList<MDropdownOption>>(parseDropdownOptions({{S("items"), QVariantList{S("a")}}}));
    MDropdownCallbacks cb;
    cb.onChanged = [&](const QString& v) { calls.append(S("changed:") + v); };
    cb.onItemSelected = [&](const MDropdownOption& o) { calls.append(S("item:") + o.label); };
    MDropdown d(MDropdownVariantConfig{}, options, {}, cb, vexaTheme(), false, true);
    d.show();
    click(d.rows()[0]);
    // The value callback comes before the item callback, so a listener on the item can rely on the
    // value having been reported.
    EXPECT_EQ(calls, (QStringList{S("changed:a"), S("item:a")}));

    // With both flags off the rows take no taps and do not track hover, and a click leaves no
    // mark.
    MDropdown inert(MDropdownVariantConfig{}, options, {}, {}, vexaTheme(), false, false);
    inert.show();
    EXPECT_FALSE(inert.rows()[0]->isTappable());
    EXPECT_FALSE(inert.rows()[0]->tracksHover());
    click(inert.rows()[0]);
    EXPECT_FALSE(inert.rows()[0]->isSelected());

    PreviewPayload wrong;
    wrong.componentName = S("MDropdown");
    // A QString where a callback is expected fails the any_cast, so the wrong type surfaces while
    // building and not at the first click.
    wrong.extras.insert(S("onItemSelected"), S("not a callback"));
    EXPECT_THROW(createDefaultComponentRegistry().build(wrong), std::bad_any_cast);
}

TEST(MDropdown, ItemBuilderReplacesTheContent) {
    auto options = std::make_shared<const QList<MDropdownOption>>(
        parseDropdownOptions({{S("items"), QVariantList{S("a"), S("b")}}}));
    MDropdownCallbacks cb;
    cb.menuItemBuilder = [](const MDropdownOption& o, bool selected) -> QWidget* {
        // Returning null hands the row back to the default label, so a builder can replace the
        // content of chosen options only.
        if (o.value == QLatin1String("b")) return nullptr;
        auto* w = new ElidedLabel(o.label + (selected ? S(" ✓") : S("")));
        w->setObjectName(S("custom"));
        return w;
    };
    MDropdown d(MDropdownVariantConfig{}, options, S("a"), cb, vexaTheme(), true, false);
    ASSERT_TRUE(d.rows()[0]->findChild<ElidedLabel*>(S("custom")));
    // The check mark shows that the builder is told about selection, which here comes from the
    // configured value and not from a click.
    EXPECT_EQ(d.rows()[0]->findChild<ElidedLabel*>(S("custom"))->text(), S("a ✓"));
    EXPECT_TRUE(d.rows()[1]->findChild<ElidedLabel*>(S("m-dropdown-item-label")));
}
