/*
 * Builds the theme's design tokens as nested QVariantMaps and hands them out as one constant map.
 * The helpers shape the data from the inside out: token and composite make leaves, group labels a
 * set of them, and category wraps one group in the semantic level. buildTheme joins these with the
 * larger parts from buildColor, buildFontSize and buildDerivation, and vexaTheme keeps the result.
 * A leaf is reached by unwrapping one map per level: spacing, semantic, alias, m, value gives 16.
 */
#include "vexa_export/theme/vexa_theme.h"

#include <QVariantList>

namespace vexa {

namespace {

using M = QVariantMap;
// An invalid QVariant that stands for null. A key stored with it still exists, so contains()
// answers true while the value is invalid; readers must test the value and not the presence of the
// key.
const QVariant kNone;

// The display texts are Chinese, so the bytes must be decoded as UTF-8; Latin-1 would turn each
// character into several wrong ones.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

M token(const QVariant& value, const char* name = "", const char* comment = "", const QVariant& fromKey = kNone) {
    return M{{QStringLiteral("value"), value},
             {QStringLiteral("name"), s(name)},
             {QStringLiteral("comment"), s(comment)},
             {QStringLiteral("fromKey"), fromKey}};
}

// Starts from a plain leaf and adds compositeValue, so the value key is present here but holds an
// invalid QVariant. A reader tells the two kinds apart by compositeValue, not by whether value
// exists.
M composite(const M& compositeValue, const char* name, const char* comment, const QVariant& fromKey = kNone) {
    M t = token(kNone, name, comment, fromKey);
    t.insert(QStringLiteral("compositeValue"), compositeValue);
    return t;
}

// Colour and opacity stay apart and are not merged into one alpha colour: the overlay background
// becomes a compositeValue of color "#303133" and opacity 0.5, with fromKey "grey6". fromKey
// merely records a palette key. Nothing here resolves it, so the colour text in the call has to be
// kept equal to the palette entry by hand.
M colorComposite(const char* color, double opacity, const char* fromKey, const char* name, const char* comment = "") {
    return composite(M{{QStringLiteral("color"), s(color)}, {QStringLiteral("opacity"), opacity}}, name, comment,
                     s(fromKey));
}

// The map is taken by value, so the label goes into the group's own copy. _displayName then sits
// among the tokens as a plain string: code that walks a group must skip it, and no token may use
// that key, because insert would overwrite it.
M group(const char* displayName, M tokens) {
    tokens.insert(QStringLiteral("_displayName"), s(displayName));
    return tokens;
}

// The tokens end up under semantic and then under groupKey, which makes groupKey part of each
// token's path. It differs between categories (type, alias or levels), so changing it, or assuming
// one key for all, breaks lookups.
M category(const char* displayName, const char* semanticName, const char* groupKey, const char* groupName, M tokens) {
    return M{{QStringLiteral("_displayName"), s(displayName)},
             {QStringLiteral("semantic"), M{{QStringLiteral("_displayName"), s(semanticName)},
                                            {QString::fromLatin1(groupKey), group(groupName, std::move(tokens))}}}};
}

// Colour can't go through category(), which makes a single group: it needs a primitives branch and
// several groups under semantic. The semantic entries repeat palette colours as text, so a new
// color1 leaves the brand entries at the old colour until they are edited as well.
M buildColor() {
    // QVariantMap sorts by key, so a walk over the palette gives color1, color2, color3, cs1 and
    // so on, whatever order the entries are written in.
    M palette{{QStringLiteral("color1"), token(s("#1677FF"))},        {QStringLiteral("color2"), token(s("#FFFFFF"))},
              {QStringLiteral("grey1"), token(s("#F5F7FA"))},         {QStringLiteral("grey2"), token(s("#E5E6EB"))},
              {QStringLiteral("grey3"), token(s("#C0C4CC"))},         {QStringLiteral("grey4"), token(s("#909399"))},
              {QStringLiteral("grey5"), token(s("#606266"))},         {QStringLiteral("grey6"), token(s("#303133"))},
              {QStringLiteral("cs1"), token(s("#52C41A"))},           {QStringLiteral("cs2"), token(s("#FAAD14"))},
              {QStringLiteral("cs3"), token(s("#F5222D"))},           {QStringLiteral("cs4"), token(s("#ec5454"))},
              {QStringLiteral("transparent"), token(s("#00000000"))}, {QStringLiteral("color3"), token(s("F1F6FB"))}};
    // Both kinds of leaf occur within this one group: brand has its colour in value, bg-default
    // has it in compositeValue next to an opacity. Code that reads a background has to handle the
    // two.
    M bg{
        {QStringLiteral("brand"), token(s("#1677FF"), "品牌背景")},
        {QStringLiteral("bg-default"), colorComposite("#FFFFFF", 1, "color2", "默认背景")},
        {QStringLiteral("secondary"), token(s("#F5F7FA"), "次要背景")},
        {QStringLiteral("bg-fill-subtle"), colorComposite("#E5E6EB", 1, "grey2", "轻量填充色", "开关、标签")},
        {QStringLiteral("overlay"),
         colorComposite("#303133", 0.5, "grey6", "遮罩背景", "弹窗遮罩层、抽屉遮罩层、全局蒙层")},
        {QStringLiteral("success"), token(s("#52C41A"), "成功")},
        {QStringLiteral("warning"), token(s("#FAAD14"), "警示")},
        {QStringLiteral("danger"), token(s("#F5222D"), "危险/警告", "icon背景色、小面积危险色")},
        {QStringLiteral("bg-error-toast"), colorComposite("#ec5454", 1, "cs4", "报错背景", "报错气泡的背景")},
        {QStringLiteral("bg-toast"), colorComposite("#303133", 1, "grey6", "提示背景", "提示气泡的背景")},
        {QStringLiteral("bg-transparent"), colorComposite("#00000000", 0, "transparent", "透明背景")},
        {QStringLiteral("secondary-brand"), colorComposite("F1F6FB", 1, "color3", "辅助品牌背景")},
    };
    // Keys repeat between groups with different colours: default is #303133 here and #C0C4CC among
    // the borders, so a lookup must name the group as well as the token.
    M fg{
        {QStringLiteral("default"), colorComposite("#303133", 1, "grey6", "默认文本")},
        {QStringLiteral("auxiliary"), token(s("#909399"), "辅助文本")},
        {QStringLiteral("disabled"), token(s("#C0C4CC"), "禁用文本", "禁用文本、禁用图标和非激活文字")},
        {QStringLiteral("inverse"), token(s("#FFFFFF"), "反色文本")},
        {QStringLiteral("brand"), token(s("#1677FF"), "品牌文本")},
        {QStringLiteral("success"), token(s("#52C41A"), "成功")},
        {QStringLiteral("warning"), token(s("#FAAD14"), "警示")},
        {QStringLiteral("danger"), token(s("#F5222D"), "危险/警告")},
    };
    M border{
        {QStringLiteral("default"), token(s("#C0C4CC"), "默认边框")},
        {QStringLiteral("assist"), token(s("#E5E6EB"), "辅助边框", "面板分隔线、预览区域和浅色容器边框")},
        {QStringLiteral("danger"), token(s("#F5222D"), "警告边框")},
        {QStringLiteral("brand"), colorComposite("#1677FF", 1, "color1", "品牌边框")},
    };
    // The chart group is a real map that holds just its _displayName, while auxiliary and
    // type_shadow are invalid QVariants. toMap() turns an invalid value into an empty map, so a
    // reader that unwraps level by level finds no tokens in any of the three.
    return M{
        {QStringLiteral("_displayName"), s("色值")},
        {QStringLiteral("primitives"),
         M{{QStringLiteral("_displayName"), s("基础色值")}, {QStringLiteral("palette"), group("色板", palette)}}},
        {QStringLiteral("semantic"), M{{QStringLiteral("_displayName"), s("衍生色值")},
                                       {QStringLiteral("type_bg"), group("背景色", bg)},
                                       {QStringLiteral("type_fg"), group("前景色", fg)},
                                       {QStringLiteral("type_border_color"), group("边框色", border)},
                                       {QStringLiteral("type_e_chart_color"), group("图表色", M())},
                                       {QStringLiteral("auxiliary"), kNone},
                                       {QStringLiteral("type_shadow"), kNone}}},
    };
}

// category() makes the semantic half first; the primitives are then inserted beside it, so both
// hang under the same top-level entry.
M buildFontSize() {
    M c = category("字体大小", "衍生字体大小", "type", "字体大小",
                   M{{QStringLiteral("caption"), token(12, "注释说明", "标签文字、帮助提示、补充说明、弱化信息")},
                     {QStringLiteral("bodyText "),
                      token(14, "正文", "正文内容、列表主信息、表格内容、描述信息、输入框内文字、按钮文字")},
                     {QStringLiteral(" sectionTitle"), token(16, "模块标题", "卡片标题、弹窗标题、分区标题")},
                     {QStringLiteral("pageTitle"), token(20, "页面标题", "页面、弹窗标题")},
                     {QStringLiteral("specialTitle"), token(24, "特殊标题", "页面最高视觉层级，用于重点内容展示")}});
    // The scale repeats the semantic numbers without a link between them: caption and xs are both
    // 12, specialTitle and xxl both 24, while l (18) and xxxl (36) have no semantic size. Changing
    // one side does not move the other.
    c.insert(QStringLiteral("primitives"),
             M{{QStringLiteral("_displayName"), s("基础大小")},
               {QStringLiteral("scale"), group("刻度", M{{QStringLiteral("xs"), token(12)},
                                                         {QStringLiteral("s"), token(14)},
                                                         {QStringLiteral("m"), token(16)},
                                                         {QStringLiteral("l"), token(18)},
                                                         {QStringLiteral("xl"), token(20)},
                                                         {QStringLiteral("xxl"), token(24)},
                                                         {QStringLiteral("xxxl"), token(36)}})}});
    return c;
}

M buildDerivation() {
    // The amount is a fraction of one, so 0.1 goes with a text that says 10% and 0.4 with one that
    // says 40%. Number and text are separate arguments and have to be changed together.
    auto rule = [](const char* op, double amount, const char* description) {
        return M{{QStringLiteral("operation"), s(op)},
                 {QStringLiteral("amount"), amount},
                 {QStringLiteral("applicableTo"), M{{QStringLiteral("domains"), QVariantList{s("color.*")}}}},
                 {QStringLiteral("description"), s(description)},
                 {QStringLiteral("enabled"), true}};
    };
    // Each template is marked enabled, but the rules entry beside them is null: the map describes
    // what a rule could look like and lists none as in use.
    return M{{QStringLiteral("enabled_by_default"), kNone},
             {QStringLiteral("rules"), kNone},
             {QStringLiteral("rule_templates"),
              M{{QStringLiteral("hover_lighten"), rule("lighten", 0.1, "悬停状态变亮 10%")},
                {QStringLiteral("active_darken"), rule("darken", 0.1, "按下状态变暗 10%")},
                {QStringLiteral("disabled_dim"), rule("alpha", 0.4, "禁用状态透明度 40%")}}}};
}

// Sections without content are stored as kNone and not left out, so the top level has the same
// keys whether or not a section is filled.
M buildTheme() {
    return M{
        {QStringLiteral("schema_version"), kNone},
        {QStringLiteral("theme_id"), kNone},
        {QStringLiteral("name"), s("DORO 客户端主题0623")},
        {QStringLiteral("version"), s("3.0")},
        {QStringLiteral("namespace"), kNone},
        {QStringLiteral("description"), kNone},
        {QStringLiteral("color"), buildColor()},
        {QStringLiteral("opacity"), category("透明度", "衍生透明度", "type", "透明度",
                                             M{{QStringLiteral("default"), token(1, "默认透明度")},
                                               {QStringLiteral("overlay"), token(0.8, "遮罩层透明度")}})},
        {QStringLiteral("family"), kNone},
        {QStringLiteral("font_size"), buildFontSize()},
        {QStringLiteral("line_height"),
         category("行高", "衍生行高", "type", "行高",
                  M{{QStringLiteral("dense"), token(1.2, "紧凑行高", "短文本行高、选中状态、标签、弹窗标题")},
                    {QStringLiteral("tight"), token(1.35, "次紧凑行高", "标题、导航文字")},
                    {QStringLiteral("default"), token(1.5, "常规行高", "正文、表单说明、卡片描述等长文本")}})},
        {QStringLiteral("weight"), category("字重", "衍生字重", "type", "字重",
                                            M{{QStringLiteral("light"), token(300, "细体")},
                                              {QStringLiteral("regular"), token(400, "常规")},
                                              {QStringLiteral("medium"), token(500, "粗体")}})},
        {QStringLiteral("spacing"),
         category("间距", "衍生间距", "alias", "间距",
                  M{{QStringLiteral("none"), token(0, "无间距")},
                    {QStringLiteral("xs"), token(4, "超小间距")},
                    {QStringLiteral("s"), token(8, "小间距")},
                    {QStringLiteral("m"), token(16, "常规间距")},
                    {QStringLiteral("l"), token(24, "大间距")},
                    {QStringLiteral("xl"), token(32, "超大间距")},
                    {QStringLiteral("xxl"), token(40, "超大间距", "页面级大间距和大型容器分隔")}})},
        {QStringLiteral("border_width"), category("边框宽度", "衍生边框宽度", "alias", "边框宽度",
                                                  M{{QStringLiteral("light"), token(0.5, "细边框")},
                                                    {QStringLiteral("regular"), token(1, "常规边框")},
                                                    {QStringLiteral("none"), token(0, "无边框")}})},
        {QStringLiteral("border_style"),
         category("边框样式", "衍生边框样式", "alias", "边框样式",
                  M{{QStringLiteral("default"), token(s("solid"), "标准边框", "按钮")},
                    {QStringLiteral("dashed"), token(s("dashed"), "虚线边框", "标签")}})},
        {QStringLiteral("radius"),
         category("圆角", "衍生圆角", "alias", "圆角",
                  M{{QStringLiteral("none"), token(0, "无圆角")},
                    {QStringLiteral("small"), token(4, "小圆角", "小型标签、小块和紧凑控件圆角")},
                    {QStringLiteral("medium"), token(8, "常规圆角")},
                    {QStringLiteral("full"), token(999, "全圆角")}})},
        {QStringLiteral("shadow"),
         category("阴影", "衍生阴影", "levels", "阴影",
                  M{{QStringLiteral("level1"), composite(M{{QStringLiteral("x"), s("0px")},
                                                           {QStringLiteral("y"), s("1px")},
                                                           {QStringLiteral("blur"), s("2px")}},
                                                         "常规阴影", "")},
                    {QStringLiteral("level2"), composite(M{{QStringLiteral("x"), s("0px")},
                                                           {QStringLiteral("y"), s("4px")},
                                                           {QStringLiteral("blur"), s("12px")},
                                                           {QStringLiteral("spread"), s("0px")},
                                                           {QStringLiteral("color"), s("#303133")},
                                                           {QStringLiteral("opacity"), 0.12}},
                                                         "浮层阴影", "气泡弹层、下拉面板和轻量浮层阴影")},
                    {QStringLiteral("none"), token(s("0px 4px 6px -1px none"), "无阴影")}})},
        {QStringLiteral("z_index"), category("层级", "衍生层级", "alias", "层级",
                                             M{{QStringLiteral("default"), token(0, "默认层级")},
                                               {QStringLiteral("dropdown"), token(1000, "下拉菜单")},
                                               {QStringLiteral("sticky"), token(1100, "吸顶元素")},
                                               {QStringLiteral("overlay"), token(1200, "遮罩层")},
                                               {QStringLiteral("modal"), token(1300, "模态框")},
                                               {QStringLiteral("toast"), token(1400, "提示框")}})},
        {QStringLiteral("derivation"), buildDerivation()},
        {QStringLiteral("dict"), kNone},
    };
}

}  // namespace

// Returned by reference, so callers share one map. A caller that wants its own copy pays little,
// because QMap shares the data until one side is written to.
const QVariantMap& vexaTheme() {
    // C++ runs this initialiser once, and threads that arrive during the first call wait for it.
    // buildTheme copies kNone, a namespace-scope object, so the first call belongs after static
    // initialisation, not inside another file's global constructor.
    static const QVariantMap theme = buildTheme();
    return theme;
}

}  // namespace vexa
