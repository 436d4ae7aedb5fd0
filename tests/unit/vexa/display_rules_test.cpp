// Prop parsers and layout figures of the modal, tabs, settings row and policy row.
#include "test_text.h"
#include "vexa_components/components/m_modal/m_modal.h"
#include "vexa_components/components/m_modal/variant.h"
#include "vexa_components/components/m_policy_row/m_policy_row.h"
#include "vexa_components/components/m_policy_row/variant.h"
#include "vexa_components/components/m_settings_item/m_settings_item.h"
#include "vexa_components/components/m_settings_item/middle_ellipsis_text.h"
#include "vexa_components/components/m_settings_item/variant.h"
#include "vexa_components/components/m_tabs/m_tabs.h"
#include "vexa_components/components/m_tabs/variant.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QVariantList>

#include <limits>

using namespace vexa;

namespace {
// Builds an expected list; order and repeats count in the comparisons.
QStringList L(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items) out.append(S(i));
    return out;
}
// Stands for a layout with no width or height limit.
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// Labels and keys come from two parsers reading the same props, so their lengths can differ: a
// footer holding just "A" gives one label but leaves both default keys. A footer lists the cancel
// text first and the ok text second, so with the keys in the order ok, cancel the labels A, B come
// out as B, A. Unknown keys in a list are dropped, and if none is left both defaults return.
TEST(ModalProps, FooterLabelsAndKeys) {
    struct Case {
        QVariantMap props;
        QStringList labels;
        QStringList keys;
    } cases[] = {
        {{}, L({"取消", "确定"}), L({"cancel", "ok"})},
        {{{S("showButton"), S("ok")}, {S("confirmText"), S("Delete")}}, L({"Delete"}), L({"ok"})},
        {{{S("footer"), QVariantList{S("A"), S("B")}}, {S("showButton"), S("ok-cancel")}},
         L({"B", "A"}),
         L({"ok", "cancel"})},
        {{{S("footer"), QVariantList{S("A")}}}, L({"A"}), L({"cancel", "ok"})},
        {{{S("buttons"), QVariantList{QVariantMap{{S("label"), S("No")}}, QVariantMap{{S("value"), S("Yes")}}}}},
         L({"No", "Yes"}),
         L({"cancel", "ok"})},
        // An empty confirm text gives the default, never the okText.
        {{{S("confirmText"), S("")}, {S("okText"), S("Fine")}, {S("cancelText"), S("Back")}},
         L({"Back", "确定"}),
         L({"cancel", "ok"})},
        {{{S("okText"), S("Fine")}}, L({"取消", "Fine"}), L({"cancel", "ok"})},
        {{{S("showButton"), QVariantList{S("ok"), S("x"), S("cancel")}}}, L({"确定", "取消"}), L({"ok", "cancel"})},
        {{{S("showButton"), QVariantList{S("x")}}}, L({"取消", "确定"}), L({"cancel", "ok"})},
        {{{S("showButton"), S("cancel_ok")}}, L({"取消", "确定"}), L({"cancel", "ok"})},
        {{{S("showButton"), S("cancel")}}, L({"取消"}), L({"cancel"})},
        {{{S("footer"), QVariantList{S(""), 7}}}, L({"7"}), L({"cancel", "ok"})},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the expected value is printed to tell which one failed.
        EXPECT_EQ(parseModalFooterLabels(c.props), c.labels) << c.labels.join(',').toStdString();
        EXPECT_EQ(parseModalShowButton(c.props), c.keys) << c.keys.join(',').toStdString();
    }
}

TEST(ModalProps, TitleBodyAndFlags) {
    EXPECT_EQ(parseModalTitle({}), S("提示"));
    // "data" can supply the title when no title is given.
    EXPECT_EQ(parseModalTitle({{S("data"), S("D")}}), S("D"));
    EXPECT_EQ(parseModalBody({}), S("请确认当前操作。"));
    // "content" beats "children" when both are present.
    EXPECT_EQ(parseModalBody({{S("children"), S("C")}, {S("content"), S("B")}}), S("B"));
    // Off only for the boolean false; on only for the boolean true.
    for (const QVariant& v : {QVariant(), QVariant(true), QVariant(S("false")), QVariant(0)})
        EXPECT_TRUE(modalFlagUnlessFalse(v)) << v.toString().toStdString();
    // The text "false" and the number 0 leave such a flag on, as the loop above shows.
    EXPECT_FALSE(modalFlagUnlessFalse(false));
    for (const QVariant& v : {QVariant(), QVariant(false), QVariant(S("true")), QVariant(1)})
        EXPECT_FALSE(modalFlagOnlyTrue(v)) << v.toString().toStdString();
    EXPECT_TRUE(modalFlagOnlyTrue(true));
}

TEST(ModalFigures, WidthWeightShadowAndBodyLimit) {
    const ThemeResolver r(vexaTheme());
    // Percentages are taken from the third argument: half of 600 is 300.
    EXPECT_EQ(modalResolveWidth(r, S("50%"), 600, 1000), 300);
    // A vw value is taken from the fourth argument and is not capped by the third, so 800 is
    // returned although 600 was passed there.
    EXPECT_EQ(modalResolveWidth(r, S("80vw"), 600, 1000), 800);
    // Without the fourth argument vw falls back to the third: 80% of 600 is 480.
    EXPECT_EQ(modalResolveWidth(r, S("80vw"), 600, std::nullopt), 480);
    // Whatever gives no usable width ends at the default of 460, whether it is "auto", absent, an
    // unknown word or a vw without a number.
    EXPECT_EQ(modalResolveWidth(r, S("auto"), 600, 1000), 460);
    EXPECT_EQ(modalResolveWidth(r, QVariant(), 600, 1000), 460);
    EXPECT_EQ(modalResolveWidth(r, S("wide"), 600, 1000), 460);
    // A percentage does not borrow the fourth argument when the third is missing.
    EXPECT_EQ(modalResolveWidth(r, S("50%"), std::nullopt, 1000), 460);
    EXPECT_EQ(modalResolveWidth(r, S("xvw"), 600, 1000), 460);
    EXPECT_EQ(modalResolveWidth(r, S("320px"), 600, 1000), 320);

    // Weights are rounded to hundreds and held between 400 and 800. Numbers may arrive as text,
    // but the word "bold" is not understood and gives 400.
    EXPECT_EQ(modalFontWeight(300), 400);
    EXPECT_EQ(modalFontWeight(650), 700);
    EXPECT_EQ(modalFontWeight(S("500")), 500);
    EXPECT_EQ(modalFontWeight(S("bold")), 400);
    EXPECT_EQ(modalFontWeight(900), 800);

    // No value gives the theme's default shadow, while a token the theme does not know gives no
    // shadow at all.
    EXPECT_EQ(modalShadows(r, QVariant()).size(), 1);
    EXPECT_TRUE(modalShadows(r, S("shadow.semantic.levels.nope")).isEmpty());
    // An empty theme has no default to offer, so the built-in shadow appears: black at alpha 0x1A
    // (26 of 255), 12 px down with a blur of 24.
    const auto fallback = modalShadows(ThemeResolver({}), QVariant());
    ASSERT_EQ(fallback.size(), 1);
    EXPECT_EQ(fallback[0].color.rgba(), 0x1A000000u);
    EXPECT_EQ(fallback[0].offset, QPointF(0, 12));
    EXPECT_EQ(fallback[0].blurRadius, 24);

    // The body gets what is left after the second argument: 300 - 144 = 156.
    EXPECT_EQ(modalBodyLimit(300, 144), 156);
    // Only 6 px would be left here, so the limit is raised to 80.
    EXPECT_EQ(modalBodyLimit(150, 144), 80);
    // Under 80 px the limit never exceeds the space.
    EXPECT_EQ(modalBodyLimit(50, 144), 50);
    // Without a height limit the body has none either.
    EXPECT_EQ(modalBodyLimit(kInf, 144), kInf);
}

TEST(TabsProps, LabelsActiveIndexAndRightText) {
    const QList<QVariantMap> none;
    // The second argument is the count used when the props give none.
    EXPECT_EQ(parseLoginTabs({}, 2, none), L({"账号登录", "验证码登录"}));
    // Past the second default label the last one repeats.
    EXPECT_EQ(parseLoginTabs({{S("itemCount"), 3}}, 2, none), L({"账号登录", "验证码登录", "验证码登录"}));
    // Once the props name any tab, gaps are filled with numbered labels and not with the default
    // texts.
    EXPECT_EQ(parseLoginTabs({{S("tabs"), QVariantList{S("A")}}, {S("itemCount"), 3}}, 2, none),
              L({"A", "Tab 2", "Tab 3"}));
    // The count also cuts a list that is too long, and it may arrive as text.
    EXPECT_EQ(parseLoginTabs({{S("tabs"), QVariantList{S("A"), S("B"), S("C")}}, {S("itemCount"), S("2")}}, 2, none),
              L({"A", "B"}));
    // A count of zero or less gives 2 tabs, not the 5 passed as default.
    for (int bad : {0, -3}) EXPECT_EQ(parseLoginTabs({{S("itemCount"), bad}}, 5, none).size(), 2);
    // Items from the variant give a label through data, content and value. The second one has a
    // number as data, so it gets the numbered label.
    const QList<QVariantMap> items{{{S("data"), QVariantMap{{S("content"), QVariantMap{{S("value"), S("Mail")}}}}}},
                                   {{S("data"), 5}}};
    EXPECT_EQ(parseLoginTabs({}, 2, items), L({"Mail", "Tab 2"}));
    // Fractions are cut, so 3.7 tabs are 3.
    EXPECT_EQ(loginTabsDefaultCount({{S("itemCount"), 3.7}}), 3);
    EXPECT_EQ(loginTabsDefaultCount({{S("itemCount"), S("x")}}), 2);

    // The index is held inside the tab range: 7 of 3 tabs becomes 2, the last one.
    EXPECT_EQ(parseLoginTabsActiveIndex({{S("activeIndex"), 7}}, 3), 2);
    EXPECT_EQ(parseLoginTabsActiveIndex({{S("activeIndex"), -1}}, 3), 0);
    // A present but unreadable activeIndex gives 0; tabIndex is read when the key is absent, as in
    // the next line.
    EXPECT_EQ(parseLoginTabsActiveIndex({{S("activeIndex"), S("x")}, {S("tabIndex"), 1}}, 3), 0);
    EXPECT_EQ(parseLoginTabsActiveIndex({{S("tabIndex"), 1}}, 3), 1);
    EXPECT_EQ(parseLoginTabsActiveIndex({{S("tabIndex"), S("2")}}, 3), 2);
    // With no tabs the upper bound would be -1, so 0 is returned.
    EXPECT_EQ(parseLoginTabsActiveIndex({{S("activeIndex"), 1}}, 0), 0);

    EXPECT_EQ(parseLoginTabsRightPanelText({}), S("注册"));
    // rightContent serves as the text when rightPanelText is absent, and loses to it when both are
    // set.
    EXPECT_EQ(parseLoginTabsRightPanelText({{S("rightContent"), S("Go")}}), S("Go"));
    EXPECT_EQ(parseLoginTabsRightPanelText({{S("rightPanelText"), S("Up")}, {S("rightContent"), S("Go")}}), S("Up"));
    // Either segment key present, whatever its value, empties the plain text.
    EXPECT_EQ(parseLoginTabsRightPanelText({{S("rightPanelHighlightText"), S("")}, {S("rightPanelText"), S("Up")}}),
              S(""));
    EXPECT_EQ(parseLoginTabsRightPanelText({{S("rightPanelPrefixText"), QVariant()}}), S(""));
    // These flags accept the text "true" as well as a boolean, but not the number 1.
    EXPECT_TRUE(parseLoginTabsDisabled({{S("disabled"), S("true")}}));
    EXPECT_FALSE(parseLoginTabsShowArrow({{S("showArrow"), 1}}));
    // An empty rightComponent map counts as absent, so the map under rightContent is used.
    EXPECT_EQ(parseLoginTabsRightComponent({{S("rightComponent"), QVariantMap()},
                                            {S("rightContent"), QVariantMap{{S("componentName"), S("X")}}}})
                  .value(S("componentName")),
              S("X"));
    // Blank and null entries become none but keep their place, so each index still points to its
    // own entry.
    const auto ids = parseLoginTabsSemanticIdentifiers(QVariantList{S(" a "), S(" "), QVariant()});
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0], S("a"));
    EXPECT_FALSE(ids[1]);
    EXPECT_FALSE(ids[2]);
}

TEST(SettingsItemProps, ValuesFlagsAndTrailingType) {
    // The Item entry and the layout name different trailing types on purpose, to show which one is
    // asked first.
    const VariantConfig variant =
        VariantConfig::fromJson({{S("Item"), QVariantList{QVariantMap{{
                                                                          S("value"),
                                                                          S("item"),
                                                                      },
                                                                      {S("trailingType"), S("switch")},
                                                                      {S("arrowAsset"), S("chevron")}}}},
                                 {S("layout"), QVariantMap{{S("trailingType"), S("text")}}}});
    EXPECT_EQ(parseSettingsItemLabel({}), S("设置项"));
    // The sources are tried in order: the prop itself, the content nested in trailingContent, the
    // variant's item and finally an empty text.
    EXPECT_EQ(parseSettingsItemValue({{S("value"), S("v")}}, &variant), S("v"));
    EXPECT_EQ(parseSettingsItemValue(
                  {{S("trailingContent"), QVariantMap{{S("content"), QVariantMap{{S("value"), 9}}}}}}, &variant),
              S("9"));
    EXPECT_EQ(parseSettingsItemValue({}, &variant), S("item"));
    EXPECT_EQ(parseSettingsItemValue({}, nullptr), S(""));
    EXPECT_EQ(parseSettingsItemRenderText({{S("render"), S("r")}}, &variant), S("r"));
    // An empty renderText does not blank the row; the variant's value is used.
    EXPECT_EQ(parseSettingsItemRenderText({{S("renderText"), S("")}}, &variant), S("item"));

    // Here the text "false" switches off as well, which modalFlagUnlessFalse does not accept. The
    // number 0 still leaves the row enabled.
    EXPECT_FALSE(parseSettingsItemEnabled({{S("enabled"), S("false")}}));
    EXPECT_TRUE(parseSettingsItemEnabled({{S("enabled"), 0}}));
    EXPECT_FALSE(parseSettingsItemShowDivider({{S("showDivider"), false}}));
    EXPECT_TRUE(parseSettingsItemLoading({{S("isLoading"), S("true")}}));
    EXPECT_TRUE(parseSettingsItemSwitchValue({{S("checked"), true}}));
    // The switch value may also sit inside trailingContent.
    EXPECT_TRUE(parseSettingsItemSwitchValue({{S("trailingContent"), QVariantMap{{S("switchValue"), S("true")}}}}));
    EXPECT_TRUE(parseSettingsItemShowActionArrow({{S("showActionArrow"), S("true")}}));

    struct Case {
        QVariantMap props;
        // Null means the row has no variant, leaving just the props and the built-in defaults.
        const VariantConfig* variant;
        const char* type;
    } types[] = {
        {{}, nullptr, "arrow"},
        {{{S("trailingType"), S("loading")}}, nullptr, "arrow"},
        {{{S("trailingType"), S("loading")}}, &variant, "switch"},
        {{{S("trailingContent"), QVariantMap{{S("trailingType"), S("text")}}}}, &variant, "text"},
        {{{S("trailingType"), S("switch")}}, nullptr, "switch"},
    };
    // "loading" is not accepted as a trailing type and is passed over: without a variant the
    // result is "arrow", with one it is the item's "switch". A type nested in trailingContent
    // beats the variant.
    for (const Case& c : types) EXPECT_EQ(parseSettingsItemTrailingType(c.props, c.variant), S(c.type)) << c.type;
    // The item's type wins over the "text" in the layout.
    EXPECT_EQ(parseSettingsItemTrailingType({}, &variant), S("switch"));
    // With no Item entry the layout's type is used.
    const VariantConfig layoutOnly =
        VariantConfig::fromJson({{S("layout"), QVariantMap{{S("trailingType"), S("text")}}}});
    EXPECT_EQ(parseSettingsItemTrailingType({}, &layoutOnly), S("text"));
    EXPECT_EQ(parseSettingsItemArrowAsset({}, &variant), S("chevron"));
    EXPECT_EQ(parseSettingsItemArrowAsset({}, nullptr), S("arrow"));
}

TEST(SettingsItemFigures, ReserveLabelWidthWeightAndDivider) {
    // With the first flag set, the last argument is reserved whatever the type, so 14 replaces the
    // 48 of a switch.
    EXPECT_EQ(settingsTrailingReserve(true, S("switch"), true, true, 14), 14);
    EXPECT_EQ(settingsTrailingReserve(false, S("switch"), true, true, 14), 48);
    // A text reserves 96 when the third argument is true; when it is false, as in the last line of
    // this group, nothing is reserved.
    EXPECT_EQ(settingsTrailingReserve(false, S("text"), true, false, 14), 96);
    // An arrow reserves exactly the size passed in.
    EXPECT_EQ(settingsTrailingReserve(false, S("arrow"), false, true, 20), 20);
    EXPECT_EQ(settingsTrailingReserve(false, S("text"), false, false, 14), 0);

    // The label takes its text width plus 32, so 50 gives 82.
    EXPECT_EQ(settingsLabelWidth(300, 8, 96, true, 50), 82);
    // The cap is the row less the gap and the reserve: 300 - 8 - 96 = 196.
    EXPECT_EQ(settingsLabelWidth(300, 8, 96, true, 400), 196);
    // With the flag off the label has the whole row.
    EXPECT_EQ(settingsLabelWidth(300, 8, 96, false, 400), 300);
    // 5 + 32 = 37 is below the minimum, so the label gets 48.
    EXPECT_EQ(settingsLabelWidth(300, 8, 14, true, 5), 48);
    // An unbounded row gives the minimum of 48 and not the 82 of the bounded one.
    EXPECT_EQ(settingsLabelWidth(kInf, 8, 96, true, 50), 48);
    // A row narrower than 48 px never gets a wider label.
    EXPECT_EQ(settingsLabelWidth(30, 8, 96, true, 50), 30);

    const ThemeResolver r(vexaTheme());
    // Halves round up, so 250 gives 300 and 350 gives 400. Unlike the modal's reader, this one
    // lets 300 through and understands words such as "semibold" and theme tokens. An unknown word
    // gives 400.
    EXPECT_EQ(settingsFontWeight(r, 250), 300);
    EXPECT_EQ(settingsFontWeight(r, 350), 400);
    EXPECT_EQ(settingsFontWeight(r, S("650")), 700);
    EXPECT_EQ(settingsFontWeight(r, S("semibold")), 600);
    EXPECT_EQ(settingsFontWeight(r, S("weight.semantic.type.bold")), 700);
    EXPECT_EQ(settingsFontWeight(r, S("heavy")), 400);

    // A showDivider value in the map beats the second argument in both directions, as a boolean or
    // as text.
    EXPECT_TRUE(settingsDividerShown({{S("showDivider"), true}}, false));
    EXPECT_FALSE(settingsDividerShown({{S("showDivider"), false}}, true));
    EXPECT_FALSE(settingsDividerShown({{S("showDivider"), S("false")}}, true));
    EXPECT_TRUE(settingsDividerShown({{S("showDivider"), S("true")}}, true));
    EXPECT_FALSE(settingsDividerShown({}, false));
}

TEST(MiddleCut, TriesCandidatesInOrderAroundThreeDots) {
    // A measurer that fits nothing but the bare cut, recording every candidate it is asked about.
    QStringList asked;
    // Records the call before answering, so the list shows both the order and the number of
    // measurements.
    auto counting = [&](const QString& s) {
        asked.append(s);
        return s == S("...") ? 0.0 : 100.0;
    };
    // One character goes from the left half, then one from the right, and so on. The bare dots are
    // returned without being measured, which is why they are missing from the expected list.
    EXPECT_EQ(middleEllipsize(S("abcdefghij"), 10, counting), S("..."));
    EXPECT_EQ(asked, L({"abcdefghij", "abcde...fghij", "abcd...fghij", "abcd...ghij", "abc...ghij", "abc...hij",
                        "ab...hij", "ab...ij", "a...ij", "a...j"}));

    // The first candidate that fits is taken.
    auto byLength = [](const QString& s) { return double(s.size()); };
    // "abc...ghij" has 10 units and is too long for 9; dropping one more from the right gives 9,
    // which fits.
    EXPECT_EQ(middleEllipsize(S("abcdefghij"), 9, byLength), S("abc...hij"));
    EXPECT_EQ(middleEllipsize(S("abcdefghij"), 10, byLength), S("abcdefghij"));
    // The bare dots are the last resort and are returned even when they do not fit.
    EXPECT_EQ(middleEllipsize(S("a"), 0, byLength), S("..."));
    EXPECT_EQ(middleEllipsize(S("abcdefghij"), kInf, byLength), S("abcdefghij"));

    // Cuts fall between characters: a surrogate pair stays whole.
    const QString face = QString::fromUcs4(U"\U0001F600");
    // The face takes two UTF-16 units, so the text has six characters in eight units and a cut by
    // units could split a face.
    const QString text = S("ab") + face + face + S("cd");
    // Widths 0 to 11 reach from the bare dots to the uncut text, so all the cut positions on the
    // way are tried.
    for (int width = 0; width < 12; ++width) {
        const QString cut = middleEllipsize(text, width, byLength);
        for (qsizetype i = 0; i < cut.size(); ++i) {
            if (cut.at(i).isHighSurrogate()) {
                EXPECT_TRUE(i + 1 < cut.size() && cut.at(i + 1).isLowSurrogate());
            }
            // Checked from the other side too, since a low half alone at the start of the right
            // part would pass the test above.
            if (cut.at(i).isLowSurrogate()) {
                EXPECT_TRUE(i > 0 && cut.at(i - 1).isHighSurrogate());
            }
        }
    }
}

TEST(PolicyRowProps, TextsCheckedAndLinks) {
    EXPECT_EQ(parsePolicyRowText({}), S("我已阅读并同意隐私政策"));
    EXPECT_EQ(parsePolicyRowPolicyTexts({}), L({"隐私政策"}));
    // Empty and null entries make no policy name.
    EXPECT_EQ(parsePolicyRowPolicyTexts({{S("policyTexts"), QVariantList{S(""), QVariant(), S("A")}}}), L({"A"}));
    // A list with nothing usable gives way to the default, and policyText2 is still added after
    // it.
    EXPECT_EQ(parsePolicyRowPolicyTexts({{S("policyTexts"), QVariantList{S("")}}, {S("policyText2"), S("B")}}),
              L({"隐私政策", "B"}));
    // An explicitly empty policyText means no links and does not bring back the default.
    EXPECT_EQ(parsePolicyRowPolicyTexts({{S("policyText"), S("")}}), QStringList());
    EXPECT_TRUE(parsePolicyRowChecked({{S("checked"), S("true")}}));
    EXPECT_FALSE(parsePolicyRowChecked({{S("checked"), 1}}));

    const QString text = S("read the Terms and the Terms of Use and Privacy");
    // Each policy's first occurrence only; absent ones make no link.
    const auto links = policyLinkMatches(text, L({"Privacy", "Terms of Use", "Terms", "Cookies"}));
    ASSERT_EQ(links.size(), 3);
    // Each match holds start, end and the position in the policy list; the end is exclusive, so
    // "Terms" at 9 ends at 14. Matches are ordered by their place in the text, not by that list.
    EXPECT_EQ(links[0], (PolicyLinkMatch{9, 14, 2}));
    EXPECT_EQ(links[1], (PolicyLinkMatch{23, 35, 1}));
    EXPECT_EQ(links[2], (PolicyLinkMatch{40, 47, 0}));
    // Of two overlapping links the earlier start wins.
    const auto overlap = policyLinkMatches(S("Terms of Use"), L({"of Use", "Terms of"}));
    ASSERT_EQ(overlap.size(), 1);
    // "Terms of" covers 0 to 8 and "of Use" starts at 6, so the second list entry is kept.
    EXPECT_EQ(overlap[0].index, 1);
}

TEST(PolicyRowFigures, SingleLineDecisionAndBoxOffset) {
    // The limit is on the shrinking: 200 / 240 is about 0.83 and is accepted, while 200 / 250 =
    // 0.80 is refused. At three lines even 230 is refused, though it would shrink less. A width of
    // zero or infinity gives no ratio to work with and is refused too.
    struct Case {
        double width;
        int lines;
        bool space;
        double oneLine;
        bool single;
    } cases[] = {
        {200, 1, true, 150, true},    // fits
        {200, 2, true, 210, false},   // has white space: wraps
        {200, 2, false, 240, true},   // just overflows: shrunk onto one line
        {200, 2, false, 250, false},  // more than 18 % too long
        {200, 3, false, 230, false}, {0, 1, false, 10, false}, {kInf, 1, false, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policySingleLine(c.width, c.lines, c.space, c.oneLine), c.single) << c.width << " " << c.oneLine;
    // The box is centred on the line by half the difference, (19 - 18) / 2.
    EXPECT_EQ(policyBoxOffset(19, 18), 0.5);
    // Half of 22 would be 11, but the offset is capped at 8.
    EXPECT_EQ(policyBoxOffset(40, 18), 8);
    // Half of -16 would be -8, but the offset goes no lower than -4.
    EXPECT_EQ(policyBoxOffset(2, 18), -4);
}
