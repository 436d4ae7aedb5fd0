// The rules behind the common widgets that need no window: button style maps, the toast's width,
// the account-deletion countdown and warning text, and the error handler's ignore list.
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/log_error_widget.h"
#include "shared/common/widgets/notice_dialogs.h"

#include "vexa_export/components/m_button/variants.h"

#include <gtest/gtest.h>

#include <QColor>

using namespace doro;

namespace {

// A missing key gives an invalid QVariant, whose toMap() is empty, so a check on an absent state
// fails as a plain mismatch instead of crashing.
QVariantMap sub(const QVariantMap& m, const char* key) { return m.value(QLatin1String(key)).toMap(); }

}  // namespace

// The alpha byte is written last, unlike in Qt's own HexArgb names, and is left out for an opaque
// colour: alpha 0x80 gives "#ffffff80", while the default alpha of 255 leaves six digits.
TEST(AppButtonRules, HexTexts) {
    EXPECT_EQ(colorToHex(QColor(0xFF, 0xFF, 0xFF)), "#ffffff");
    EXPECT_EQ(colorToHex(QColor(0x16, 0x77, 0xFF)), "#1677ff");
    EXPECT_EQ(colorToHex(QColor(0xFF, 0xFF, 0xFF, 0x80)), "#ffffff80");
}

// One table: the parameters given and what the defaults and every per-item style then hold.
TEST(AppButtonRules, ParametersBecomeStyleOverridesOnCopies) {
    struct Case {
        const char* name;
        AppVexaButtonParams params;
        QVariantMap expected;          // keys on the style
        QVariantMap expectedDisabled;  // keys on "$disabled"
    };
    // Builds a case from default parameters with just the label set, so a key found in the style
    // can be traced to the fields that the case's own lambda fills in.
    auto with = [](auto fn) {
        AppVexaButtonParams p;
        p.text = QStringLiteral("Go");
        fn(p);
        return p;
    };
    const QList<Case> cases{
        {"solid blue fill: border melts into it, width 0",
         with([](AppVexaButtonParams& p) { p.backgroundColor = QColor(0x16, 0x77, 0xFF); }),
         {{"backgroundColor", "#1677ff"},
          {"borderColor", "#1677ff"},
          {"borderWidth", 0.0},
          {"btnBorderStyle", "solid"}},
         {{"backgroundColor", "color.semantic.type_bg.bg-fill-subtle"}, {"color", "color.semantic.type_fg.inverse"}}},
        {"white with a border: the assist token, also when disabled",
         with([](AppVexaButtonParams& p) {
             // The red border is given on purpose: on an opaque white fill the colour itself is
             // dropped in favour of the token, and only the width of 1 tells that a border was
             // asked for.
             p.backgroundColor = QColor(Qt::white);
             p.borderColor = QColor(Qt::red);
         }),
         {{"borderColor", "color.semantic.type_border_color.assist"}, {"borderWidth", 1.0}},
         {{"borderColor", "color.semantic.type_border_color.assist"}}},
        {"translucent white is not white: the border is used as given",
         with([](AppVexaButtonParams& p) {
             // Alpha 200 is 0xc8, so the fill comes out as "#ffffffc8", the white rule does not
             // apply and the red survives as "#ff0000".
             p.backgroundColor = QColor(255, 255, 255, 200);
             p.borderColor = QColor(Qt::red);
         }),
         {{"backgroundColor", "#ffffffc8"}, {"borderColor", "#ff0000"}, {"borderWidth", 1.0}},
         {}},
        {"a label token wins over a label colour",
         with([](AppVexaButtonParams& p) {
             // Both are set so that the precedence shows; had the colour won, the style would hold
             // a hex text for black instead of the token.
             p.textColorToken = QStringLiteral("color.semantic.type_bg.danger");
             p.textColor = QColor(Qt::black);
         }),
         {{"color", "color.semantic.type_bg.danger"}},
         {}},
        {"sizes: a text with px for the minimum width, plain numbers for the rest",
         with([](AppVexaButtonParams& p) {
             // The minimum width turns into a text with one decimal, 64 giving "64.0px", while the
             // other sizes stay numbers, 36 giving 36.0. A reader of these keys has to expect both
             // kinds.
             p.minWidth = 64;
             p.height = 36;
             p.fontSize = 15;
             p.borderRadius = 6;
             p.horizontalPadding = 16;
         }),
         {{"btnMinWidth", "64.0px"},
          {"height", 36.0},
          {"fontSize", 15.0},
          {"borderRadius", 6.0},
          {"horizontalPadding", 16.0}},
         {}},
        {"disabled colours given",
         with([](AppVexaButtonParams& p) {
             p.disabledBackgroundColor = QColor(0x11, 0x22, 0x33);
             p.disabledTextColor = QColor(0x44, 0x55, 0x66);
             p.disabledBorderColor = QColor(0x77, 0x88, 0x99);
         }),
         {},
         {{"backgroundColor", "#112233"}, {"color", "#445566"}, {"borderColor", "#778899"}}},
    };
    // Read before any variant is built, so that the comparison after the loop can reveal an
    // override that was written into the shared table instead of a copy.
    const QVariantMap before =
        vexa::button_variants::getVexaVariant(QStringLiteral("primary-buttonSet")).itemDefaults();
    for (const Case& c : cases) {
        const vexa::VariantConfig v = appVexaButtonVariant(c.params);
        // The defaults go in front of the per-item styles so that one loop checks both; an
        // override present in the defaults but missing from a single item would still fail.
        QList<QVariantMap> styles = v.item();
        styles.prepend(v.itemDefaults());
        for (const QVariantMap& style : styles) {
            // The check runs over the expected keys, not over the style's keys. An empty map in a
            // case therefore checks nothing, and further keys in a style go unnoticed.
            for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
                EXPECT_EQ(style.value(it.key()), it.value()) << c.name << " " << it.key().toStdString();
            for (auto it = c.expectedDisabled.begin(); it != c.expectedDisabled.end(); ++it)
                EXPECT_EQ(sub(style, "$disabled").value(it.key()), it.value())
                    << c.name << " " << it.key().toStdString();
        }
    }
    // The shared table is untouched.
    EXPECT_EQ(vexa::button_variants::getVexaVariant(QStringLiteral("primary-buttonSet")).itemDefaults(), before);
}

// Repeats the given fill in the interactive states. Otherwise the table's own hover or press
// colour would replace the caller's colour as soon as the pointer touched the button.
TEST(AppButtonRules, GivenFillHoldsOnHoverAndPressWhereThoseLooksExist) {
    AppVexaButtonParams p;
    p.backgroundColor = QColor(0x16, 0x77, 0xFF);
    const vexa::VariantConfig v = appVexaButtonVariant(p);
    for (const QVariantMap& style : v.item()) {
        for (const char* state : {"$hover", "$active"}) {
            // Not each item style has to define both states. One without the state is passed over,
            // because nothing requires the override to create a look that the table lacks.
            if (!style.contains(QLatin1String(state))) continue;
            EXPECT_EQ(sub(style, state).value("backgroundColor"), "#1677ff") << state;
        }
    }
    // No overrides: only the disabled look changes; hover and press stay as the table has them.
    const vexa::VariantConfig plain = appVexaButtonVariant(AppVexaButtonParams{});
    // The table's own entry is the reference for the hover look, compared as a whole map, so that
    // even one added or changed key in it would show.
    const vexa::VariantConfig table = vexa::button_variants::getVexaVariant(QStringLiteral("primary-buttonSet"));
    EXPECT_EQ(sub(plain.itemDefaults(), "$hover"), sub(table.itemDefaults(), "$hover"));
    EXPECT_EQ(sub(plain.itemDefaults(), "$disabled").value("backgroundColor"), "color.semantic.type_bg.bg-fill-subtle");
}

// The pair's variant is built in steps that read what earlier ones wrote. Freezing copies the
// cancel button's look into hover and press, so it has to come after the border has been set, or
// those states would miss the assist border.
TEST(AppButtonRules, PairStepsInOrder) {
    AppVexaButtonPairParams p;
    p.height = 44;
    p.freezeCancelInteraction = true;
    p.expand = false;
    p.horizontalPadding = 16;
    p.confirmDisabledTextColor = QColor(0xC0, 0xC4, 0xCC);
    p.confirmEnabled = false;
    p.confirmLoading = true;
    const vexa::VariantConfig v = appVexaButtonPairVariant(p);
    EXPECT_EQ(v.layout().value("distributionMode"), "fixedSize");
    EXPECT_EQ(v.layout().value("wrap"), "nowrap");
    EXPECT_EQ(v.appearance().value("mode"), "runtime");
    // This stops the test on a short list, since items 0 and 1 are indexed below without a further
    // check.
    ASSERT_GE(v.item().size(), 2);
    const QVariantMap cancel = v.item()[0];
    // In a pair the height is a text with px, whereas the single button's variant holds a plain
    // number: 44 gives "44.0px" here. The horizontal padding stays numeric in both.
    EXPECT_EQ(cancel.value("height"), "44.0px");
    // No width was given, so with expand off the button gets a minimum of 60 and no maximum.
    EXPECT_EQ(cancel.value("btnMinWidth"), "60.0px");
    EXPECT_EQ(cancel.value("btnMaxWidth"), "none");
    EXPECT_EQ(cancel.value("horizontalPadding"), 16.0);
    // Frozen after the border step: hover and press keep the assist border.
    EXPECT_EQ(sub(cancel, "$hover").value("borderColor"), "color.semantic.type_border_color.assist");
    EXPECT_EQ(sub(cancel, "$hover"), sub(cancel, "$active"));
    // Item 0 styles the cancel button and item 1 the confirm button; the property lists below keep
    // the same order.
    EXPECT_EQ(sub(v.item()[1], "$disabled").value("color"), "#c0c4cc");
    const QVariantMap props = appVexaButtonPairProps(p);
    // confirmEnabled is turned round into a disabled flag. Cancel keeps false in both lists, so
    // the confirm button's state does not spill over to it.
    EXPECT_EQ(props.value("disabled").toList(), (QVariantList{false, true}));
    EXPECT_EQ(props.value("loading").toList(), (QVariantList{false, true}));
    // The theme's disabled fill.
    EXPECT_EQ(appButtonTheme()
                  .value("color")
                  .toMap()
                  .value("semantic")
                  .toMap()
                  .value("type_bg")
                  .toMap()
                  .value("bg-fill-subtle")
                  .toMap()
                  .value("value"),
              "#E5E6EB");
}

// The width is the text's width plus 44, held between 128 and 300. Text of 84 lands exactly on the
// minimum and 100 gives 144. At 256 the sum is exactly 300 and the text is not left-aligned; at
// 257 the sum would be 301, so the width is capped and the alignment switches.
TEST(ToastRules, WidthAtItsBounds) {
    struct Case {
        double text;
        int width;
        bool left;
    };
    for (const Case& c : {Case{0, 128, false}, Case{84, 128, false}, Case{100, 144, false}, Case{256, 300, false},
                          Case{257, 300, true}, Case{400, 300, true}}) {
        const FeedbackToastGeometry g = feedbackToastGeometry(c.text);
        EXPECT_EQ(g.width, c.width) << c.text;
        EXPECT_EQ(g.leftAligned, c.left) << c.text;
    }
    EXPECT_EQ(feedbackToastMessageSemanticsIdentifier("login.error.toast"), "login.error.toast.message");
}

// The value is ten seconds less the elapsed time, rounded to whole seconds with halves going up,
// and never below 0. At 500 ms, 9.5 are left and 10 is shown; at 501 ms, 9.499 gives 9. At 9500
// ms, 0.5 still shows 1, and 12000 ms is held at 0.
TEST(DeleteAccountRules, CountdownHalvesAwayFromZero) {
    for (const auto& [ms, expected] : std::initializer_list<std::pair<qint64, int>>{
             {0, 10}, {500, 10}, {501, 9}, {1500, 9}, {1501, 8}, {9499, 1}, {9500, 1}, {9501, 0}, {12000, 0}})
        EXPECT_EQ(deleteAccountCountdownAt(ms), expected) << ms;
}

// Whichever colon comes first ends the bold part and belongs to it; a later one of the other kind
// stays in the plain remainder. Without a colon no span is added at all.
TEST(DeleteAccountRules, BoldUpToTheFirstColonOfEitherKind) {
    EXPECT_EQ(deleteAccountWarningHtml(QString::fromUtf8("重要提示：数据: 不可恢复")),
              QString::fromUtf8("<span style=\"font-weight:500\">重要提示：</span>数据: 不可恢复"));
    EXPECT_EQ(deleteAccountWarningHtml(QStringLiteral("a: b：c")),
              QString::fromUtf8("<span style=\"font-weight:500\">a:</span> b：c"));
    EXPECT_EQ(deleteAccountWarningHtml(QStringLiteral("no colon")), "no colon");
    // Outside text stays text.
    EXPECT_EQ(deleteAccountWarningHtml(QStringLiteral("<b>x</b>")), "&lt;b&gt;x&lt;/b&gt;");
}

// A report is ignored for its exception text or for the text in its third field, as the two
// "anything" rows show. The number alone does not decide: "Invalid statusCode: 500" is noise,
// while a bare "status 500" is kept.
TEST(LogErrorWidgetRules, NetworkAndImageNoiseIsIgnored) {
    struct Case {
        kit::ErrorReport report;
        bool ignored;
    };
    const QList<Case> cases{
        {{"build", "HttpException: gone", ""}, true},
        {{"build", "status 404 from server", ""}, true},
        {{"build", "Invalid statusCode: 500", ""}, true},
        {{"build", "anything", "at ImageProvider.load"}, true},
        {{"build", "anything", "_loadAsync"}, true},
        {{"build", "Null check operator used on a null value", "at build"}, false},
        {{"build", "status 500", ""}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogErrorWidget::isIgnored(c.report), c.ignored) << c.report.exception.toStdString();
}
