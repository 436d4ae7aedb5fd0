/*
 * Builds an account input and checks it from outside, mostly through the default component
 * registry with an empty variant and otherwise through the exported wrapper with its default
 * variant. The same text lives in a QLineEdit, a text editing controller and a form field state,
 * and much of the code changes it on one side and checks that the others follow. Callbacks, a
 * validator or an outside controller are applied by a configuration update after the build, before
 * the input is used. Prop parsing, error display, accessibility and the disabled state are covered
 * around this core.
 */
#include "vexa_components/components/m_account_input/m_account_input.h"
#include "test_text.h"
#include "vexa_components/components/m_account_input/registry.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/components/m_account_input/m_account_input_vexa.h"
#include "vexa_export/components/m_account_input/variants.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <any>

using namespace vexa;

namespace {

// Built through the registry with the plain (empty) variant, so the component's own defaults show.
std::unique_ptr<MAccountInput> plain(QVariantMap props, MAccountInputLive live = {}) {
    PreviewPayload p;
    p.componentName = S("MAccountInput");
    p.props = std::move(props);
    p.theme = vexaTheme();
    auto w = createDefaultComponentRegistry().build(p);
    // Ownership leaves the registry's pointer here and is taken up again by the unique_ptr in the
    // return, now with the concrete type.
    auto* input = dynamic_cast<MAccountInput*>(w.release());
    // The parsed props are passed back unchanged, so the update alters the live parts alone.
    // autovalidateMode is not part of this condition: a test that sets it must also set one of the
    // four parts named here, or the mode is not applied.
    if (live.controller || live.validator || live.onChanged || live.inputFormatters)
        input->updateConfiguration(input->props(), std::move(live));
    return std::unique_ptr<MAccountInput>(input);
}

}  // namespace

// The bare input shows the component's own values, such as a height of 40, a phone icon and a code
// button label. The exported variant then shows that a variant overrides them, here with a height
// of 44.
TEST(MAccountInput, DefaultsAndTheDefaultVariant) {
    auto bare = plain({});
    EXPECT_EQ(bare->box()->height(), 40);
    EXPECT_EQ(bare->placeholder()->text(), S("请输入账号"));
    ASSERT_TRUE(bare->prefixIcon());
    EXPECT_EQ(bare->prefixIcon()->shownName(), S("phone"));
    ASSERT_TRUE(bare->suffix());
    EXPECT_TRUE(bare->suffix()->findChild<ElidedLabel*>());
    EXPECT_EQ(bare->suffix()->findChild<ElidedLabel*>()->text(), S("获取验证码"));

    MAccountInputVexa wrapped(account_input_variants::getVexaVariant(), {});
    EXPECT_EQ(wrapped.input()->box()->height(), 44);
    // The default variant has a border width of 0: no border in any state.
    EXPECT_FALSE(wrapped.input()->box()->border());
    // An error normally brings out a border, so the flag is raised on purpose: the zero width must
    // win over the error state while the message still reaches its label.
    wrapped.update({{S("hasError"), true}, {S("errorText"), S("bad")}});
    EXPECT_FALSE(wrapped.input()->box()->border());
    EXPECT_EQ(wrapped.input()->errorLabel()->text(), S("bad"));
}

// Each row pairs raw props with the parsed result. Line counts of "0" and -2 fall back to 1, and
// 2.9 is cut to 2. The suffix type is case-sensitive, so "ICON" ends as "text". A maximum length
// of "abc" gives no value, 11.7 gives 11, and "0" stays 0 at this stage; its meaning is settled
// when the formatters are made.
TEST(MAccountInput, PropParsers) {
    struct Case {
        QVariantMap props;
        int errorMaxLines;
        QString suffixType;
        std::optional<int> maxLength;
    };
    const std::vector<Case> cases{
        {{}, 1, S("text"), std::nullopt},
        {{{S("errorMaxLines"), S("0")}, {S("suffixType"), S("ICON")}}, 1, S("text"), std::nullopt},
        {{{S("errorMaxLines"), -2}, {S("suffixType"), S("none")}, {S("maxLength"), S("abc")}},
         1,
         S("none"),
         std::nullopt},
        {{{S("errorMaxLines"), 2.9}, {S("suffixType"), S("icon")}, {S("maxLength"), 11.7}}, 2, S("icon"), 11},
        {{{S("errorMaxLines"), S("3")}, {S("maxLength"), S("0")}}, 3, S("text"), 0},
    };
    for (const Case& c : cases) {
        const MAccountInputProps p = parseAccountInputProps(c.props);
        EXPECT_EQ(p.errorMaxLines, c.errorMaxLines);
        EXPECT_EQ(p.suffixType, c.suffixType);
        EXPECT_EQ(p.maxLength, c.maxLength);
    }
    // As a string, "true" switches a flag on but "TRUE" does not, and "no" switches off the prefix
    // icon that a bare input shows.
    const MAccountInputProps flags = parseAccountInputProps(
        {{S("disabled"), S("true")},
         {S("obscureText"), S("TRUE")},
         {S("showPrefixIcon"), S("no")},
         {S("countryCodes"), QVariantList{QVariantMap{}, QVariantMap{{S("code"), S("+1")}}, S("x")}}});
    EXPECT_TRUE(flags.disabled);
    EXPECT_FALSE(flags.obscureText);
    EXPECT_FALSE(flags.showPrefixIcon);
    // Of the three entries just the map with a code is kept; the empty map and the plain string
    // are dropped.
    ASSERT_EQ(flags.countryCodes.size(), 1);
    // Weights go to a full hundred and stay between 100 and 900: 650 becomes 700, 2000 becomes 900
    // and 0 becomes 100.
    EXPECT_EQ(accountInputFontWeight(400), 400);
    EXPECT_EQ(accountInputFontWeight(650), 700);
    EXPECT_EQ(accountInputFontWeight(2000), 900);
    EXPECT_EQ(accountInputFontWeight(0), 100);
}

// The phoneCode of the first argument wins over the code of a listed country. With neither, or
// with a listed country that has a name but no code, the label is +86.
TEST(MAccountInput, CountryLabel) {
    EXPECT_EQ(accountInputCountryLabel({}, {}), S("+86"));
    EXPECT_EQ(accountInputCountryLabel({}, {{{S("code"), S("+852")}}}), S("+852"));
    EXPECT_EQ(accountInputCountryLabel({{S("phoneCode"), S("+44")}}, {{{S("code"), S("+852")}}}), S("+44"));
    EXPECT_EQ(accountInputCountryLabel({}, {{{S("name"), S("x")}}}), S("+86"));
    auto phone = plain({{S("isPhone"), true}, {S("countryCodes"), QVariantList{QVariantMap{{S("code"), S("+852")}}}}});
    ASSERT_TRUE(phone->countryLabel());
    EXPECT_EQ(phone->countryLabel()->text(), S("+852"));
}

TEST(MAccountInput, WrongExtraFailsTheBuild) {
    PreviewPayload p;
    p.componentName = S("MAccountInput");
    // The controller extra is unpacked by its exact type, so a string under that key stops the
    // build with an exception instead of giving an input without its controller.
    p.extras.insert(S("controller"), QString(S("not a controller")));
    EXPECT_THROW(createDefaultComponentRegistry().build(p), std::bad_any_cast);
}

TEST(MAccountInput, DigitsAndLengthLimit) {
    auto input = plain({{S("digitsOnly"), true}, {S("maxLength"), 11}});
    input->show();
    // Sixteen keys are typed. The letter is refused, which leaves 15 digits, and the limit keeps
    // the first 11 of them.
    QTest::keyClicks(input->lineEdit(), S("12a3456789012345"));
    EXPECT_EQ(input->controller()->text(), S("12345678901"));
    EXPECT_EQ(input->fieldState()->value(), S("12345678901"));

    // A limit of 0 and an unreadable one both mean no limit: no formatter is installed and all 16
    // letters arrive.
    for (const QVariant& limit : {QVariant(0), QVariant(S("abc"))}) {
        auto free = plain({{S("maxLength"), limit}});
        EXPECT_TRUE(free->formatters().isEmpty());
        QTest::keyClicks(free->lineEdit(), S("abcdefghijklmnop"));
        EXPECT_EQ(free->controller()->text().size(), 16);
    }

    // Given formatters replace those of digitsOnly and maxLength.
    MAccountInputLive live;
    live.inputFormatters = InputFormatters{std::make_shared<LengthLimitingFormatter>(3)};
    auto custom = plain({{S("digitsOnly"), true}, {S("maxLength"), 11}}, live);
    // Letters pass although digitsOnly is set, and the cut comes at 3 instead of 11, so "ab12"
    // ends as "ab1".
    QTest::keyClicks(custom->lineEdit(), S("ab12"));
    EXPECT_EQ(custom->controller()->text(), S("ab1"));
}

TEST(MAccountInput, ErrorsAndBorder) {
    auto flagged = plain({{S("hasError"), true}});
    ASSERT_TRUE(flagged->box()->border());
    EXPECT_EQ(flagged->box()->border()->rgb(), QColor(0xF5, 0x6C, 0x6C).rgb());
    // The flag alone colours the border; without a message the error line stays hidden and takes
    // no part in the display.
    EXPECT_FALSE(flagged->errorLabel()->isVisibleTo(flagged.get()));
    auto borderless = plain({{S("hasError"), true}, {S("borderless"), true}});
    EXPECT_FALSE(borderless->box()->border());

    MAccountInputLive live;
    // An empty optional means the value is valid; a string is the message to show.
    live.validator = [](const QString& v) -> std::optional<QString> {
        if (v.contains(QLatin1Char('@'))) return std::nullopt;
        return S("需要邮箱");
    };
    live.autovalidateMode = AutovalidateMode::OnUserInteraction;
    // The empty text would already fail the validator, but validation on user interaction waits
    // for the first key, so the given errorText shows at first. After "ab" the validator's message
    // takes its place, and once "ab@x" passes, the given text comes back.
    auto input = plain({{S("errorText"), S("服务器错误")}}, live);
    EXPECT_EQ(input->shownError(), S("服务器错误"));
    QTest::keyClicks(input->lineEdit(), S("ab"));
    EXPECT_EQ(input->shownError(), S("需要邮箱"));
    EXPECT_EQ(input->errorLabel()->text(), S("需要邮箱"));
    EXPECT_EQ(input->box()->border()->rgb(), QColor(0xF5, 0x6C, 0x6C).rgb());
    QTest::keyClicks(input->lineEdit(), S("@x"));
    EXPECT_EQ(input->shownError(), S("服务器错误"));
}

TEST(MAccountInput, EditsReportButOutsideChangesDoNot) {
    // The controller and the list are declared before the input, so they outlive it; the input
    // holds a pointer to the one and a callback that refers to the other.
    TextEditingController controller(S("13"));
    QStringList reported;
    MAccountInputLive live;
    live.controller = &controller;
    live.onChanged = [&](const QString& t) { reported.append(t); };
    // With an outside controller the value prop has no effect: the field starts from the
    // controller's "13".
    auto input = plain({{S("value"), S("ignored")}}, live);
    EXPECT_EQ(input->lineEdit()->text(), S("13"));
    EXPECT_EQ(input->fieldState()->value(), S("13"));
    QTest::keyClicks(input->lineEdit(), S("8"));
    EXPECT_EQ(reported, QStringList{S("138")});
    EXPECT_EQ(controller.text(), S("138"));
    // A change made by the controller's owner updates the field and the form value without calling
    // onChanged, so an owner may set text without hearing its own change back.
    controller.setText(S("999"));
    EXPECT_EQ(input->fieldState()->value(), S("999"));
    EXPECT_EQ(input->lineEdit()->text(), S("999"));
    EXPECT_EQ(reported.size(), 1);
    EXPECT_FALSE(input->placeholder()->isVisibleTo(input.get()));
    controller.clear();
    EXPECT_TRUE(input->placeholder()->isVisibleTo(input.get()));

    // A new value reaches only an owned controller.
    input->updateConfiguration(parseAccountInputProps({{S("value"), S("new")}}), live);
    EXPECT_EQ(controller.text(), S(""));
    MAccountInputLive owned;
    owned.onChanged = live.onChanged;
    // Leaving the controller out of the live parts makes the input create one of its own, filled
    // from the value prop.
    input->updateConfiguration(parseAccountInputProps({{S("value"), S("new")}}), owned);
    EXPECT_TRUE(input->ownsController());
    EXPECT_EQ(input->lineEdit()->text(), S("new"));
    // Once the controller is owned, a changed value prop is written through to the field and the
    // form value. It counts as an outside change, so the number of reports stays at 1.
    input->updateConfiguration(parseAccountInputProps({{S("value"), S("newer")}}), owned);
    EXPECT_EQ(input->controller()->text(), S("newer"));
    EXPECT_EQ(input->fieldState()->value(), S("newer"));
    EXPECT_EQ(reported.size(), 1);
}

// Screen readers and voice input set text through the field's editable-text interface, which
// writes the QLineEdit without a key press: the controller, the form value, the placeholder and
// the change callback follow as for typing, and the formatters still apply.
TEST(MAccountInput, TextSetThroughTheAccessibilityInterfaceIsAnEdit) {
    TextEditingController controller;
    QStringList reported;
    MAccountInputLive live;
    live.controller = &controller;
    live.onChanged = [&](const QString& t) { reported.append(t); };
    auto input = plain({{S("hintText"), S("Username")}, {S("digitsOnly"), true}, {S("maxLength"), 4}}, live);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(input->lineEdit());
    ASSERT_TRUE(field && field->editableTextInterface());
    // The hint text doubles as the accessible name of the field.
    EXPECT_EQ(field->text(QAccessible::Name), S("Username"));
    EXPECT_TRUE(input->placeholder()->isVisibleTo(input.get()));

    struct Step {
        const char* what;
        std::function<void(QAccessibleEditableTextInterface*)> edit;
        QString expected;
    };
    // The steps build on each other: every one starts from the text the one before left behind,
    // and its positions fit that text. Reordering them changes the expected results.
    const Step steps[] = {
        {"insert", [](auto* e) { e->insertText(0, S("12")); }, S("12")},
        {"replace", [](auto* e) { e->replaceText(0, 2, S("987")); }, S("987")},
        {"a letter is refused", [](auto* e) { e->insertText(1, S("x")); }, S("987")},
        {"cut to the length", [](auto* e) { e->replaceText(0, 3, S("123456")); }, S("1234")},
        {"delete", [](auto* e) { e->deleteText(0, 4); }, S("")},
    };
    QStringList expectedReports;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const QString before = controller.text();
        step.edit(field->editableTextInterface());
        EXPECT_EQ(controller.text(), step.expected);
        EXPECT_EQ(input->lineEdit()->text(), step.expected);
        EXPECT_EQ(input->fieldState()->value(), step.expected);
        EXPECT_EQ(input->placeholder()->isVisibleTo(input.get()), step.expected.isEmpty());
        // A report is due just when the text really changed. The refused letter leaves "987" as it
        // was, so the five steps give four reports.
        if (step.expected != before) expectedReports << step.expected;
        EXPECT_EQ(reported, expectedReports);
    }
}

// The error text is in the accessibility tree, as text with its whole wording, while it shows.
TEST(MAccountInput, TheErrorTextIsReadWhileItShows) {
    MAccountInputVexa wrapped(account_input_variants::getVexaVariant(), {});
    // At this width the long message cannot be drawn whole, which makes the check of the full
    // accessible name meaningful. The widget must also be shown, or the label would count as
    // invisible from the start.
    wrapped.resize(200, 80);
    wrapped.show();
    ElidedLabel* error = wrapped.input()->errorLabel();
    const QString text = S("The verification code is wrong or has expired; ask for a new one and try again.");
    wrapped.update({{S("errorText"), text}});
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(error);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name), text);
    EXPECT_FALSE(iface->state().invisible);
    // Clearing the message hides the label, and the interface fetched earlier must report that
    // without being queried again.
    wrapped.update({{S("errorText"), S("")}});
    EXPECT_TRUE(iface->state().invisible);

    // Any painted label reads its whole text, also where the drawing cuts it.
    ElidedLabel label(text);
    label.setFixedWidth(60);
    ASSERT_TRUE(label.isElided());
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&label);
    EXPECT_EQ(plain->role(), QAccessible::StaticText);
    EXPECT_EQ(plain->text(QAccessible::Name), text);
    // The name follows the label's current text, so an interface already held by a screen reader
    // does not go stale.
    label.setText(S("Shorter"));
    EXPECT_EQ(plain->text(QAccessible::Name), S("Shorter"));
}

TEST(MAccountInput, DisabledAndObscured) {
    // Obscuring changes how the text is drawn, not what it is: text() still returns the value
    // itself.
    auto input = plain({{S("disabled"), true}, {S("value"), S("secret")}, {S("obscureText"), true}});
    input->resize(300, 60);
    input->show();
    EXPECT_DOUBLE_EQ(input->look().opacity, 0.5);
    EXPECT_TRUE(input->lineEdit()->isReadOnly());
    EXPECT_EQ(input->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(input->lineEdit()->text(), S("secret"));
    // A click on the box beside the text normally passes focus to the line edit. The enabled input
    // below gets the same click as a counter-check.
    QTest::mouseClick(input->box(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(input->lineEdit()->hasFocus());

    auto enabled = plain({});
    enabled->resize(300, 60);
    enabled->show();
    // Qt gives a widget focus within the active window, so without this the check of hasFocus()
    // could fail for an input that behaves properly.
    QApplication::setActiveWindow(enabled.get());
    QTest::mouseClick(enabled->box(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(enabled->lineEdit()->hasFocus());
}
