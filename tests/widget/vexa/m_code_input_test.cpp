/*
 * Exercises a segmented code entry widget, mostly built through the component registry: props,
 * theme, an optional controller and callbacks go into a PreviewPayload, and the result is cast to
 * its concrete type. Typed and pasted text enters through the inner line edit, while the tests
 * read the outcome from the controller, a log of callbacks and the geometry accessors. Text set
 * from outside is kept apart from user edits, since it is expected to change the display without
 * firing callbacks.
 */
#include "vexa_components/components/m_code_input/m_code_input.h"
#include "test_text.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/components/m_code_input/m_code_input_vexa.h"
#include "vexa_export/components/m_code_input/variants.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <any>

using namespace vexa;

namespace {

std::unique_ptr<MCodeInput> plainCodeInput(QVariantMap props, MCodeInputLive live = {}) {
    PreviewPayload p;
    p.componentName = S("MCodeInput");
    p.props = std::move(props);
    p.theme = vexaTheme();
    // The controller entry is added only when one is given; without it the widget supplies its
    // own, which the tests reach through controller().
    if (live.controller) p.extras.insert(S("controller"), live.controller);
    if (auto c = live.onChanged) p.callbacks.change = [c](const QVariant& v) { c(v.toString()); };
    p.callbacks.completion = live.onCompleted;
    return std::unique_ptr<MCodeInput>(dynamic_cast<MCodeInput*>(createDefaultComponentRegistry().build(p).release()));
}

// Showing and activating come before setFocus, because Qt gives keyboard focus only inside the
// active window. The paste shortcut and the focused outline both depend on it.
void focus(MCodeInput* input) {
    input->show();
    QApplication::setActiveWindow(input);
    input->field()->setFocus();
}

}  // namespace

TEST(MCodeInput, CellCount) {
    // Counts are truncated and held between 1 and 64: 3.9 gives 3, 0 and -5 give 1, 100 gives 64.
    // A missing value or a word gives 6, while numeric text is accepted.
    const std::vector<std::pair<QVariant, int>> cases{{QVariant(), 6}, {S("4"), 4}, {0, 1}, {100, 64},
                                                      {S("six"), 6},   {3.9, 3},    {-5, 1}};
    for (const auto& [value, cells] : cases) {
        QVariantMap props;
        if (value.isValid()) props.insert(S("maxLength"), value);
        EXPECT_EQ(parseCodeInputProps(props).maxLength, cells) << value.toString().toStdString();
    }
    PreviewPayload wrong;
    wrong.componentName = S("MCodeInput");
    // The extra is unwrapped with std::any_cast, which demands the exact stored type, so an int
    // under this key must throw from build instead of being ignored.
    wrong.extras.insert(S("controller"), 5);
    EXPECT_THROW(createDefaultComponentRegistry().build(wrong), std::bad_any_cast);
}

TEST(MCodeInput, PasteCutsAndReportsInOrder) {
    QStringList calls;
    MCodeInputLive live;
    live.onChanged = [&](const QString& t) { calls.append(S("changed:") + t); };
    live.onCompleted = [&](const QString& t) { calls.append(S("completed:") + t); };
    auto input = plainCodeInput({}, live);
    focus(input.get());
    // Eight characters meet the default six cells: the first six stay, the cursor lands at 6, and
    // the paste counts as one edit with one change followed by one completion.
    QApplication::clipboard()->setText(S("12345678"));
    QTest::keyClick(input->field(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(input->controller()->text(), S("123456"));
    EXPECT_EQ(input->field()->cursorPosition(), 6);
    EXPECT_EQ(calls, (QStringList{S("changed:123456"), S("completed:123456")}));

    // Replacing the last character completes again; deleting one only changes.
    calls.clear();
    QTest::keyClick(input->field(), Qt::Key_Backspace);
    EXPECT_EQ(calls, QStringList{S("changed:12345")});
    QTest::keyClicks(input->field(), S("a"));
    EXPECT_EQ(calls, (QStringList{S("changed:12345"), S("changed:12345a"), S("completed:12345a")}));
    EXPECT_EQ(input->currentText(), S("12345a"));
}

TEST(MCodeInput, FocusOutline) {
    auto input = plainCodeInput({});
    input->resize(400, 60);
    focus(input.get());
    const QColor focused(0x16, 0x77, 0xFF);
    EXPECT_EQ(input->activeIndex(), 0);
    EXPECT_EQ(input->cellBorder(0), focused);
    EXPECT_EQ(input->cellBorder(1), QColor(0xD9, 0xDD, 0xE5));
    // With all six cells filled the active index stays on the last cell, 5, instead of moving on
    // to 6, so a focused input still has a cell to outline.
    input->controller()->setText(S("123456"));
    EXPECT_EQ(input->activeIndex(), 5);
    EXPECT_EQ(input->cellBorder(5), focused);
    input->field()->clearFocus();
    EXPECT_EQ(input->cellBorder(5), QColor(0xD9, 0xDD, 0xE5));

    auto borderless = plainCodeInput({{S("borderless"), true}});
    focus(borderless.get());
    EXPECT_EQ(borderless->cellBorder(0), focused);
    EXPECT_FALSE(borderless->cellBorder(1));

    // The themed variant has no outline even on the focused cell, whereas the borderless input
    // above loses only the idle ones.
    MCodeInputVexa themed(code_input_variants::getVexaVariant(), {});
    focus(themed.input());
    EXPECT_FALSE(themed.input()->cellBorder(0));
}

TEST(MCodeInput, NarrowWidthScalesDown) {
    auto input = plainCodeInput({});
    input->resize(200, 48);
    // Six cells of 48 and five gaps of 4 make 308. At a width of 200 both shrink by 200 / 308,
    // about 0.649, which gives 31.17 and 2.6.
    EXPECT_DOUBLE_EQ(input->naturalWidth(), 308);
    EXPECT_NEAR(input->scale(), 200.0 / 308, 1e-9);
    EXPECT_NEAR(input->cellRect(0).width(), 31.17, 0.01);
    EXPECT_NEAR(input->cellRect(1).left() - input->cellRect(0).right(), 2.6, 0.01);
    EXPECT_NEAR(input->cellFontSize(), 0.62 * 48 * 200 / 308, 1e-9);
    input->resize(600, 48);
    EXPECT_DOUBLE_EQ(input->scale(), 1);
    // The scale stops at 1 however wide the widget gets. Here 0.62 * 48 would be 29.76, so the
    // size of 24 shows an upper limit taking over.
    EXPECT_DOUBLE_EQ(input->cellFontSize(), 24);
}

TEST(MCodeInput, OutsideTextShowsCutAndReportsNothing) {
    TextEditingController controller;
    int calls = 0;
    MCodeInputLive live;
    live.controller = &controller;
    live.onChanged = [&](const QString&) { ++calls; };
    live.onCompleted = [&](const QString&) { ++calls; };
    auto input = plainCodeInput({{S("value"), S("999")}}, live);
    // A supplied controller is the source of the text, so the value prop is ignored.
    EXPECT_EQ(input->currentText(), S(""));
    controller.setText(S("1234567"));
    EXPECT_EQ(input->currentText(), S("123456"));
    // Only the display is cut; the caller's controller keeps all seven characters.
    EXPECT_EQ(controller.text(), S("1234567"));
    EXPECT_EQ(calls, 0);

    // An owned controller follows a new value, without callbacks.
    auto owned = plainCodeInput({{S("value"), S("12")}}, {});
    EXPECT_EQ(owned->currentText(), S("12"));
    owned->updateConfiguration(parseCodeInputProps({{S("value"), S("98765432")}}), {});
    EXPECT_EQ(owned->currentText(), S("987654"));
    // In a controller the widget owns, the cut is written into the text itself, so display and
    // controller agree on six characters.
    EXPECT_EQ(owned->controller()->text(), S("987654"));
}

TEST(MCodeInput, Disabled) {
    auto input = plainCodeInput({{S("disabled"), true}});
    EXPECT_FALSE(input->field()->isEnabled());
    EXPECT_EQ(input->cursor().shape(), Qt::ArrowCursor);
    EXPECT_DOUBLE_EQ(input->look().opacity, 0.5);
    auto enabled = plainCodeInput({});
    EXPECT_EQ(enabled->cursor().shape(), Qt::IBeamCursor);
}
