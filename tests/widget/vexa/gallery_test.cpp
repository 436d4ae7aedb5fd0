// Renders the components in both languages to PNG files for a person to look at.
#include "kit/overlay.h"
#include "vexa_components/components/m_action_item/m_action_item.h"
#include "vexa_components/components/m_button/m_button.h"
#include "vexa_components/components/m_button/modal_footer.h"
#include "vexa_components/components/m_code_input/m_code_input.h"
#include "vexa_components/components/m_dropdown/m_dropdown.h"
#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"
#include "vexa_components/components/m_form/m_form.h"
#include "vexa_components/components/m_icon/icon_table.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/components/m_info_card/m_info_card.h"
#include "vexa_components/components/m_settings_item/middle_ellipsis_text.h"
#include "vexa_components/vexa/core/component_definition.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/components/m_account_input/m_account_input_vexa.h"
#include "vexa_export/components/m_account_input/variants.h"
#include "vexa_export/components/m_button/m_button_vexa.h"
#include "vexa_export/components/m_button/variants.h"
#include "vexa_export/components/m_code_input/m_code_input_vexa.h"
#include "vexa_export/components/m_code_input/variants.h"
#include "vexa_export/components/m_dropdown_field/variants.h"
#include "vexa_export/components/m_empty/m_empty_vexa.h"
#include "vexa_export/components/m_empty/variants.h"
#include "vexa_export/components/m_info_card/m_info_card_vexa.h"
#include "vexa_export/components/m_info_card/variants.h"
#include "vexa_export/components/m_modal/m_modal_vexa.h"
#include "vexa_export/components/m_modal/variants.h"
#include "vexa_export/components/m_policy_row/m_policy_row_vexa.h"
#include "vexa_export/components/m_policy_row/variants.h"
#include "vexa_export/components/m_settings_item/m_settings_item_vexa.h"
#include "vexa_export/components/m_settings_item/variants.h"
#include "vexa_export/components/m_tabs/m_tabs_vexa.h"
#include "vexa_export/components/m_tabs/variants.h"
#include "vexa_export/theme/app_theme.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace vexa;

namespace {

// Makes a QString from UTF-8 bytes; the Chinese word list of the forms gallery needs that
// decoding.
QString S_(const char* t) { return QString::fromUtf8(t); }

// Takes the directory from DORO_TEST_OUTPUT_DIR, or one under the system's temporary directory if
// the variable is unset or empty, and adds "/vexa". mkpath also makes missing parents and accepts
// a directory that exists, so each save can call this. If the directory cannot be made, the
// caller's check of save() fails.
QString outputDir() {
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("doro-test-output"));
    dir += QStringLiteral("/vexa");
    QDir().mkpath(dir);
    return dir;
}

// A small grey line of text that names the sample under it. The parent owns the label.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // By default a label guesses whether its text is rich text. Captions hold component and icon
    // names, which must appear letter for letter.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:#909399"));
    return label;
}

// Filled by position in the test, and each field is a QString. A field added in the middle without
// its text in both languages would shift the later ones without a compiler error.
struct Texts {
    QString ok, cancel, save, del, search, empty, emptyMore, action;
};

// One button set for each entry of the variant table, then the states of one variant, then buttons
// with icons. The widgets get the page as parent, so deleting the returned page deletes them too.
std::unique_ptr<QWidget> buttonsPage(const Texts& t) {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page.get());
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    const QVariantMap theme = vexaTheme();
    // Goes through the table's own names, so a variant added there appears in the picture without
    // a change here.
    for (const QString& name : button_variants::table().keys()) {
        col->addWidget(caption(name, page.get()));
        col->addWidget(new MButtonVexa(button_variants::getVexaVariant(name),
                                       QVariantMap{{QStringLiteral("data"), QVariantList{t.cancel, t.ok}}}, theme, {},
                                       page.get()));
    }
    col->addWidget(
        caption(QStringLiteral("primary-buttonSet: hover / active / disabled / focus / loading"), page.get()));
    // A grab has no pointer over a button and no pressed key, so these looks are asked for by
    // forcedState instead of being caused by events.
    for (const char* state : {"hover", "active", "disabled", "focus"}) {
        col->addWidget(new MButtonVexa(button_variants::getVexaVariant(QStringLiteral("primary-buttonSet")),
                                       QVariantMap{{QStringLiteral("data"), QVariantList{t.cancel, t.ok}},
                                                   {QStringLiteral("forcedState"), QString::fromLatin1(state)}},
                                       theme, {}, page.get()));
    }
    // Loading is set per button, in the order of the data list: false for cancel, true for ok. The
    // picture thus shows a loading button beside a normal one.
    col->addWidget(new MButtonVexa(button_variants::getVexaVariant(QStringLiteral("primary-buttonSet")),
                                   QVariantMap{{QStringLiteral("data"), QVariantList{t.cancel, t.ok}},
                                               {QStringLiteral("loading"), QVariantList{false, true}}},
                                   theme, {}, page.get()));
    col->addWidget(caption(QStringLiteral("icons in buttons"), page.get()));
    // An entry of the data list can be a map with a text and an icon name in place of a bare text.
    col->addWidget(new MButtonVexa(
        button_variants::getVexaVariant(QStringLiteral("danger-buttonSet")),
        QVariantMap{
            {QStringLiteral("data"),
             QVariantList{
                 QVariantMap{{QStringLiteral("text"), t.search}, {QStringLiteral("icon"), QStringLiteral("search")}},
                 QVariantMap{{QStringLiteral("text"), t.del}, {QStringLiteral("icon"), QStringLiteral("delete")}}}}},
        theme, {}, page.get()));
    // Takes the height that is left over, so the samples stay together at the top instead of being
    // spread over the page.
    col->addStretch(1);
    return page;
}

// Draws each icon of the table with its name below it, in a grid of eight columns. The names come
// from the table, so new icons turn up by themselves.
std::unique_ptr<QWidget> iconsPage() {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* grid = new QGridLayout(page.get());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSpacing(6);
    const QStringList names = MIconTable::names();
    for (int i = 0; i < names.size(); ++i) {
        MIconOptions o;
        o.icon = names[i];
        o.width = 24;
        o.height = 24;
        // True for the six names listed here and false for the rest. A new icon that needs it must
        // be added to this list.
        o.fillUnset = QStringList{QStringLiteral("QR"),     QStringLiteral("cn"),      QStringLiteral("us"),
                                  QStringLiteral("google"), QStringLiteral("weChat2"), QStringLiteral("empty")}
                          .contains(names[i]);
        auto* cell = new QWidget(page.get());
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(new MIcon(MIcon::defaultVariant(), o, vexaTheme(), cell), 0, Qt::AlignHCenter);
        auto* label = caption(names[i], cell);
        label->setAlignment(Qt::AlignHCenter);
        v->addWidget(label);
        // Fills the grid row by row: icon 10 goes to row 10 / 8 = 1 and column 10 % 8 = 2.
        grid->addWidget(cell, i / 8, i % 8);
    }
    return page;
}

// Collects the smaller components: empty states, action items, a modal's footer, a button set that
// is too narrow and special cases of icons.
std::unique_ptr<QWidget> miscPage(const Texts& t) {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page.get());
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);
    for (const char* image : {"default", "simple", "blue"}) {
        col->addWidget(caption(QStringLiteral("MEmpty image=") + QString::fromLatin1(image), page.get()));
        col->addWidget(new MEmptyVexa(empty_variants::getVexaVariant(),
                                      QVariantMap{{QStringLiteral("image"), QString::fromLatin1(image)},
                                                  {QStringLiteral("description"), t.empty},
                                                  {QStringLiteral("secondaryDescription"), t.emptyMore}},
                                      page.get()));
    }
    col->addWidget(caption(QStringLiteral("MActionItem"), page.get()));
    auto* row = new QHBoxLayout();
    // A variant written out here in the form of the exported JSON, not taken from a table. It
    // mixes theme paths with a literal colour, so the picture shows whether both kinds of value
    // are resolved.
    const VariantConfig actionVariant = VariantConfig::fromJson(
        QVariantMap{{QStringLiteral("layout"), QVariantMap{{QStringLiteral("padding"), QStringLiteral("4 8")}}},
                    {QStringLiteral("appearance"),
                     QVariantMap{{QStringLiteral("textColor"), QStringLiteral("color.semantic.type_fg.brand")},
                                 {QStringLiteral("backgroundColor"), QStringLiteral("#E6F0FF")}}},
                    {QStringLiteral("ItemDefaults"),
                     QVariantMap{{QStringLiteral("borderRadius"), QStringLiteral("radius.semantic.alias.small")}}}});
    row->addWidget(new MActionItem(MActionItemVariantConfig::fromVariantConfig(actionVariant), t.action,
                                   QStringLiteral("arrowRight"), false, vexaTheme(), page.get()));
    row->addWidget(new MActionItem(MActionItemVariantConfig::fromVariantConfig(actionVariant), t.action,
                                   QStringLiteral("add"), true, vexaTheme(), page.get()));
    // A variant without any entries shows the look the action item has by itself, next to the two
    // styled ones.
    row->addWidget(new MActionItem(MActionItemVariantConfig::fromVariantConfig(VariantConfig()), t.action, QString(),
                                   false, vexaTheme(), page.get()));
    row->addStretch(1);
    col->addLayout(row);
    col->addWidget(
        caption(QStringLiteral("modal footer (end) and primary-buttonSet short of room (preview)"), page.get()));
    ModalFooterInputs footer;
    footer.labels = {t.cancel, t.ok};
    footer.themeMap = vexaTheme();
    std::unique_ptr<MButton> footerSet = buildModalFooterButtonSet(footer);
    // Ownership moves in two steps: the page becomes the Qt parent here, and the unique_ptr lets
    // go when the set is added to the row. Without that release the set would be deleted at the
    // end of this function.
    footerSet->setParent(page.get());
    auto* footerRow = new QHBoxLayout();
    // The stretch comes before the buttons and so pushes them to the end of the row.
    footerRow->addStretch(1);
    footerRow->addWidget(footerSet.release());
    col->addLayout(footerRow);
    auto* narrow = new MButtonVexa(button_variants::getVexaVariant(QStringLiteral("primary-buttonSet")),
                                   QVariantMap{{QStringLiteral("data"), QVariantList{t.cancel, t.ok}}}, vexaTheme(), {},
                                   page.get());
    // About half of the 352 px that a page 384 wide leaves between its margins of 16, to show how
    // the set copes with too little room.
    narrow->setFixedWidth(180);
    col->addWidget(narrow);
    col->addWidget(
        caption(QStringLiteral("MIcon: loading / disabled / rotate 90 / brand fill / unknown name"), page.get()));
    auto* icons = new QHBoxLayout();
    // Takes the options by value, so the size filled in here does not reach the caller's o. A size
    // that is already set is kept; a missing one becomes 24.
    auto addIcon = [&](MIconOptions o) {
        o.width = o.width.value_or(24);
        o.height = o.height.value_or(24);
        icons->addWidget(new MIcon(MIcon::defaultVariant(), o, vexaTheme(), page.get()));
    };
    MIconOptions o;
    o.icon = QStringLiteral("setting");
    o.loading = true;
    addIcon(o);
    // The same options object serves the next icons, so a setting is put back before another is
    // tried. If it were left on, the following icon would show two effects at once.
    o.loading = false;
    o.disabled = true;
    addIcon(o);
    o.disabled = false;
    o.icon = QStringLiteral("arrow");
    o.rotate = 90;
    addIcon(o);
    o.rotate = 0;
    o.icon = QStringLiteral("home");
    o.fill = QStringLiteral("color.semantic.type_fg.brand");
    addIcon(o);
    // Uses fresh options and does not go through addIcon, so no size is given and the component's
    // own handling of size and of the unknown name is what gets drawn.
    MIconOptions unknown;
    unknown.icon = QStringLiteral("warning");
    icons->addWidget(new MIcon(MIcon::defaultVariant(), unknown, vexaTheme(), page.get()));
    icons->addStretch(1);
    col->addLayout(icons);
    col->addStretch(1);
    return page;
}

// Shows a page and saves it as a PNG. The width is fixed and the height is a minimum: a page
// asking for 384 x 900 with a size of 384 x 600 is saved 900 high, so nothing at the bottom is
// lost.
void render(QWidget* page, const QString& file, QSize size) {
    page->resize(size);
    page->show();
    page->adjustSize();
    // The size hint is read after the page was shown, when its children are styled and laid out.
    // adjustSize() may have changed the width, so it is set again here together with the height.
    page->resize(size.width(), std::max(size.height(), page->sizeHint().height()));
    // Lets pending layout and paint events run, as the grab would otherwise show the state before
    // the last resize.
    QCoreApplication::processEvents();
    const QString path = outputDir() + QLatin1Char('/') + file;
    // The assertion leaves this helper alone, so the test goes on and still writes the other
    // pictures.
    ASSERT_TRUE(page->grab().save(path)) << path.toStdString();
}

}  // namespace

TEST(VexaGallery, RendersBothLanguages) {
    const Texts zh{QStringLiteral("确定"),     QStringLiteral("取消"),    QStringLiteral("保存"),
                   QStringLiteral("删除"),     QStringLiteral("搜索"),    QStringLiteral("暂无数据"),
                   QStringLiteral("稍后再试"), QStringLiteral("查看全部")};
    const Texts en{QStringLiteral("OK"),
                   QStringLiteral("Cancel"),
                   QStringLiteral("Save"),
                   QStringLiteral("Delete"),
                   QStringLiteral("Search"),
                   QStringLiteral("No data"),
                   QStringLiteral("Try again later"),
                   QStringLiteral("View all")};
    // Each tuple holds the language code for the file names, the texts and a pointer to the theme.
    // The pointer spares a copy of the theme object.
    for (const auto& [lang, texts, theme] : {std::tuple{QStringLiteral("zh"), zh, &AppTheme::chinese()},
                                             std::tuple{QStringLiteral("en"), en, &AppTheme::english()}}) {
        // Applied before the pages are built, so that the widgets are created and measured under
        // the theme of their language.
        AppTheme::apply(*theme);
        auto buttons = buttonsPage(texts);
        render(buttons.get(), QStringLiteral("gallery_buttons_%1.png").arg(lang), QSize(384, 600));
        auto misc = miscPage(texts);
        render(misc.get(), QStringLiteral("gallery_misc_%1.png").arg(lang), QSize(384, 732));
    }
    // Icon names are not translated, so one picture is enough. It is made after the loop and so
    // under the English theme, the last one applied.
    auto icons = iconsPage();
    render(icons.get(), QStringLiteral("gallery_icons.png"), QSize(520, 560));
}

// The modal frame, tabs, settings rows and policy row.
namespace display_gallery {

// zhTexts() and enTexts() fill these 27 strings by position. Each is a QString, so a change of
// order here must be made in both lists; the compiler would not notice a swap.
struct DisplayTexts {
    QString title, body, longBody, ok, cancel, del, tab1, tab2, signUp, prefix, highlight, more;
    QString nickname, nicknameValue, phone, longValue, language, languageValue, notify, label, loading, disabled, edit;
    QString policy, userAgreement, privacy, policyLong;
};

// The long body is one sentence repeated 12 times, to give the scrolling modal more text than an
// ordinary message. The device name is deliberately long as well: the settings row must cut it
// before a bubble can be shown.
DisplayTexts zhTexts() {
    return {QStringLiteral("提示"),
            QStringLiteral("确定要退出当前账号吗？"),
            QStringLiteral("这是一段很长的说明文字，用来展示可滚动的正文区域。").repeated(12),
            QStringLiteral("确定"),
            QStringLiteral("取消"),
            QStringLiteral("删除"),
            QStringLiteral("账号登录"),
            QStringLiteral("验证码登录"),
            QStringLiteral("注册"),
            QStringLiteral("没有账号？"),
            QStringLiteral("立即注册"),
            QStringLiteral("更多"),
            QStringLiteral("昵称"),
            QStringLiteral("小明"),
            QStringLiteral("手机号"),
            QStringLiteral("device-7f3a9c21-desktop-windows-office-beijing-0042"),
            QStringLiteral("语言"),
            QStringLiteral("简体中文"),
            QStringLiteral("消息通知"),
            QStringLiteral("设备名称"),
            QStringLiteral("同步中"),
            QStringLiteral("已停用"),
            QStringLiteral("修改"),
            QStringLiteral("我已阅读并同意用户协议和隐私政策"),
            QStringLiteral("用户协议"),
            QStringLiteral("隐私政策"),
            QStringLiteral("登录即表示您已阅读并同意用户协议与隐私政策及相关服务条款")};
}

// Same order as the Chinese list. The device name is the same string in both, so the cut value can
// be compared between the two pictures.
DisplayTexts enTexts() {
    return {QStringLiteral("Notice"),
            QStringLiteral("Sign out of this account?"),
            QStringLiteral("This is a long explanation that shows the scrolling body of the frame. ").repeated(12),
            QStringLiteral("OK"),
            QStringLiteral("Cancel"),
            QStringLiteral("Delete"),
            QStringLiteral("Password"),
            QStringLiteral("Code"),
            QStringLiteral("Sign up"),
            QStringLiteral("No account?"),
            QStringLiteral("Sign up now"),
            QStringLiteral("More"),
            QStringLiteral("Nickname"),
            QStringLiteral("Alex"),
            QStringLiteral("Phone"),
            QStringLiteral("device-7f3a9c21-desktop-windows-office-beijing-0042"),
            QStringLiteral("Language"),
            QStringLiteral("English"),
            QStringLiteral("Notifications"),
            QStringLiteral("Device name"),
            QStringLiteral("Syncing"),
            QStringLiteral("Disabled"),
            QStringLiteral("Edit"),
            QStringLiteral("I have read and agree to the User Agreement and the Privacy Policy"),
            QStringLiteral("User Agreement"),
            QStringLiteral("Privacy Policy"),
            QStringLiteral("By signing in you agree to the User Agreement and the Privacy Policy")};
}

// Gives back an empty page in two forms: the returned pointer owns it, and *column is set to the
// same page widget for use as a parent. It is not the layout; callers get that from
// root->layout(), and their cast to QVBoxLayout holds because one is installed here.
std::unique_ptr<QWidget> page(QWidget** column) {
    auto p = std::make_unique<QWidget>();
    p->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(p.get());
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    *column = p.get();
    return p;
}

// Modals do not go through render(): they are put on a grey backdrop of fixed size, where a white
// box and its edge stand out. The backdrop lives on the stack and deletes the modal at the end of
// the call.
void renderModal(const QString& file, QVariantMap props, QWidget* body = nullptr) {
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette pal = backdrop.palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    backdrop.setPalette(pal);
    auto* layout = new QVBoxLayout(&backdrop);
    layout->setContentsMargins(24, 24, 24, 24);
    // The modal is made without a parent; the layout then places it under the backdrop. With
    // margins of 24 it gets 420 - 48 = 372 px each way.
    layout->addWidget(new MModalVexa(modal_variants::getVexaVariant(), std::move(props), {}, {}, nullptr, body));
    backdrop.resize(420, 420);
    backdrop.show();
    QCoreApplication::processEvents();
    const QString path = outputDir() + QLatin1Char('/') + file;
    ASSERT_TRUE(backdrop.grab().save(path)) << path.toStdString();
}

// Saves five modals for one language. Each picture starts from a fresh copy of base with one or
// two keys changed, so the settings of one do not run into the next.
void modals(const QString& lang, const DisplayTexts& t) {
    const QVariantMap base{{QStringLiteral("title"), t.title},
                           {QStringLiteral("body"), t.body},
                           {QStringLiteral("confirmText"), t.ok},
                           {QStringLiteral("cancelText"), t.cancel}};
    renderModal(QStringLiteral("modal_default_%1.png").arg(lang), base);
    QVariantMap one = base;
    // Asks for the confirm button alone, so the cancelText that is still in the copy has no button
    // to appear on.
    one.insert(QStringLiteral("showButton"), QStringLiteral("ok"));
    one.insert(QStringLiteral("confirmText"), t.del);
    renderModal(QStringLiteral("modal_one_button_%1.png").arg(lang), one);
    QVariantMap icon = base;
    icon.insert(QStringLiteral("iconAsset"), QStringLiteral("risk_warn"));
    renderModal(QStringLiteral("modal_icon_%1.png").arg(lang), icon);
    QVariantMap scroll = base;
    scroll.insert(QStringLiteral("body"), t.longBody);
    // Must be the boolean true; as text it would be ignored. The flag and the long body belong
    // together, since a short body would show no difference.
    scroll.insert(QStringLiteral("scrollable"), true);
    renderModal(QStringLiteral("modal_scrollable_%1.png").arg(lang), scroll);
    QVariantMap loading = base;
    loading.insert(QStringLiteral("confirmLoading"), true);
    renderModal(QStringLiteral("modal_loading_%1.png").arg(lang), loading);
}

// One bar for each form of the right panel: plain text, text with an arrow, a two-part link, two
// embedded components and the disabled look.
std::unique_ptr<QWidget> tabsPage(const DisplayTexts& t) {
    QWidget* root = nullptr;
    auto p = page(&root);
    auto* col = dynamic_cast<QVBoxLayout*>(root->layout());
    const QVariantList tabs{t.tab1, t.tab2};
    // Takes the props by value because it adds the tabs to them, so the calls below need to name
    // just what is special. The parameter ends in an underscore, as a plain "caption" would hide
    // the function called on the next line.
    auto add = [&](const QString& caption_, QVariantMap props) {
        col->addWidget(caption(caption_, root));
        props.insert(QStringLiteral("tabs"), tabs);
        col->addWidget(new MTabsVexa(tabs_variants::getVexaVariant(), props, {}, {}, nullptr, root));
    };
    add(QStringLiteral("default"), {{QStringLiteral("rightPanelText"), t.signUp}});
    // Indexes start at 0, so 1 is the second tab.
    add(QStringLiteral("second tab active, arrow"), {{QStringLiteral("activeIndex"), 1},
                                                     {QStringLiteral("rightPanelText"), t.signUp},
                                                     {QStringLiteral("showArrow"), true}});
    add(QStringLiteral("segmented link"),
        {{QStringLiteral("rightPanelPrefixText"), t.prefix}, {QStringLiteral("rightPanelHighlightText"), t.highlight}});
    // The component is described by its name and props, and the bar builds it. The width is given
    // because the row has to share the bar with the tabs.
    add(QStringLiteral("embedded settings row"),
        {{QStringLiteral("rightComponent"),
          QVariantMap{{QStringLiteral("componentName"), QStringLiteral("MSettingsItem")},
                      {QStringLiteral("props"), QVariantMap{{QStringLiteral("label"), t.language},
                                                            {QStringLiteral("value"), t.languageValue},
                                                            {QStringLiteral("width"), 170}}}}}});
    add(QStringLiteral("embedded action item"),
        {{QStringLiteral("rightComponent"),
          QVariantMap{{QStringLiteral("componentName"), QStringLiteral("MActionItem")},
                      {QStringLiteral("props"), QVariantMap{{QStringLiteral("text"), t.more}}}}}});
    add(QStringLiteral("disabled"), {{QStringLiteral("disabled"), true}, {QStringLiteral("rightPanelText"), t.signUp}});
    col->addStretch(1);
    return p;
}

// Adds the label to a copy of the other props and returns it. A label already in the map would be
// replaced.
QVariantMap rowProps(const QString& label, QVariantMap more) {
    more.insert(QStringLiteral("label"), label);
    return more;
}

// Builds, shows and saves its window itself instead of returning a page, because the open bubble
// needs an overlay layer in a window that is already laid out.
void rowsPage(const QString& lang, const DisplayTexts& t) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto* col = new QVBoxLayout(&window);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(4);
    const VariantConfig v = settings_item_variants::getVexaVariant();
    // Returns the new row so that the last one can be kept and its bubble opened later; the other
    // calls ignore it.
    auto add = [&](const QString& caption_, const QVariantMap& props) {
        col->addWidget(caption(caption_, &window));
        auto* row = new MSettingsItemVexa(
            v, props, [] {}, {}, &window);
        col->addWidget(row);
        return row;
    };
    add(QStringLiteral("value"), rowProps(t.nickname, {{QStringLiteral("value"), t.nicknameValue},
                                                       {QStringLiteral("trailingType"), QStringLiteral("text")}}));
    add(QStringLiteral("value and arrow"), rowProps(t.language, {{QStringLiteral("value"), t.languageValue}}));
    // A value, an action text and an arrow together are the fullest trailing area on this page,
    // and show how the three share the width.
    add(QStringLiteral("value, action text and arrow"),
        rowProps(t.phone, {{QStringLiteral("value"), QStringLiteral("138****8000")},
                           {QStringLiteral("actionText"), t.edit},
                           {QStringLiteral("showActionArrow"), true},
                           {QStringLiteral("trailingType"), QStringLiteral("text")}}));
    add(QStringLiteral("switch on"), rowProps(t.notify, {{QStringLiteral("trailingType"), QStringLiteral("switch")},
                                                         {QStringLiteral("switchValue"), true}}));
    add(QStringLiteral("switch off"), rowProps(t.notify, {{QStringLiteral("trailingType"), QStringLiteral("switch")}}));
    add(QStringLiteral("loading"),
        rowProps(t.label, {{QStringLiteral("loading"), true}, {QStringLiteral("value"), t.nicknameValue}}));
    add(QStringLiteral("disabled"), rowProps(t.disabled, {{QStringLiteral("enabled"), false},
                                                          {QStringLiteral("trailingType"), QStringLiteral("switch")},
                                                          {QStringLiteral("switchValue"), true}}));
    auto* cut = add(QStringLiteral("cut value, bubble open"),
                    rowProps(t.label, {{QStringLiteral("value"), t.longValue},
                                       {QStringLiteral("trailingType"), QStringLiteral("text")}}));
    // Leaves free space under the last row. The bubble opens below its text and would otherwise
    // run out of the picture.
    col->addSpacing(110);
    col->addStretch(1);
    // Made after the rows, so it lies above them in the window and the bubble is not covered.
    auto* layer = new kit::OverlayLayer(&window);
    window.resize(384, 640);
    window.show();
    // The value is cut when the row gets its real width, so the layout has to be finished before
    // isTruncated() is asked.
    QCoreApplication::processEvents();
    auto* text = cut->findChild<TooltipMiddleEllipsisText*>(QStringLiteral("settings-item-value-text"));
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->isTruncated());
    // Opens the bubble directly, where a user would hover. The check after it makes sure that a
    // layer was found and the picture does not silently lack the bubble.
    text->showBubble();
    ASSERT_TRUE(layer->tip());
    // A second round of events, this time for the bubble that was just added.
    QCoreApplication::processEvents();
    const QString path = outputDir() + QStringLiteral("/settings_rows_%1.png").arg(lang);
    ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
}

// Shows the row unticked, ticked and too narrow for its sentence. The links get a callback that
// does nothing, since a row without one has inert links.
std::unique_ptr<QWidget> policyPage(const DisplayTexts& t) {
    QWidget* root = nullptr;
    auto p = page(&root);
    auto* col = dynamic_cast<QVBoxLayout*>(root->layout());
    const VariantConfig v = policy_row_variants::getVexaVariant();
    const QVariantMap base{{QStringLiteral("text"), t.policy},
                           {QStringLiteral("policyTexts"), QVariantList{t.userAgreement, t.privacy}}};
    col->addWidget(caption(QStringLiteral("unchecked"), root));
    col->addWidget(new MPolicyRowVexa(
        v, base, {}, [](int) {}, root));
    col->addWidget(caption(QStringLiteral("checked"), root));
    QVariantMap checked = base;
    checked.insert(QStringLiteral("checked"), true);
    col->addWidget(new MPolicyRowVexa(
        v, checked, {}, [](int) {}, root));
    col->addWidget(caption(QStringLiteral("long sentence in a narrow row (shrunk onto one line or wrapped)"), root));
    auto* narrow = new MPolicyRowVexa(
        v,
        {{QStringLiteral("text"), t.policyLong},
         {QStringLiteral("policyTexts"), QVariantList{t.userAgreement, t.privacy}}},
        {}, [](int) {}, root);
    // A little narrower than the sentence on one line.
    narrow->setFixedWidth(int(narrow->built()->sizeHint().width() * 0.9));
    col->addWidget(narrow);
    col->addStretch(1);
    return p;
}

}  // namespace display_gallery

// Modals and settings rows write their own files, while the tabs and the policy rows are returned
// as pages and saved by render(). The theme is applied first, as in the test above.
TEST(VexaGallery, RendersDisplayComponentsInBothLanguages) {
    for (const auto& [lang, texts, theme] :
         {std::tuple{QStringLiteral("zh"), display_gallery::zhTexts(), &AppTheme::chinese()},
          std::tuple{QStringLiteral("en"), display_gallery::enTexts(), &AppTheme::english()}}) {
        AppTheme::apply(*theme);
        display_gallery::modals(lang, texts);
        auto tabs = display_gallery::tabsPage(texts);
        render(tabs.get(), QStringLiteral("tabs_%1.png").arg(lang), QSize(384, 420));
        display_gallery::rowsPage(lang, texts);
        auto policy = display_gallery::policyPage(texts);
        render(policy.get(), QStringLiteral("policy_rows_%1.png").arg(lang), QSize(384, 300));
    }
}

namespace forms_gallery {

// The 18 words of the forms gallery, filled by position like the other text structs, so both lists
// in the test must keep this order.
struct Words {
    QString phone, email, password, code, getCode, wrongPhone, choose, alpha, beta, gamma, device, serial, os, current,
        rename, unbind, tooLong, longName;
};

// Puts a caption above a sample and returns the box that holds both. The content may come without
// a parent; the box takes it over and deletes it.
QWidget* titled(const QString& text, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(caption(text, box));
    content->setParent(box);
    col->addWidget(content);
    return box;
}

// Samples of the account field and the code field. The two controllers belong to the caller, and
// the page just keeps pointers to them, so they must live longer than the page.
std::unique_ptr<QWidget> inputsPage(const Words& w, TextEditingController* partial, TextEditingController* full) {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page.get());
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    const VariantConfig v = account_input_variants::getVexaVariant();
    col->addWidget(titled(QStringLiteral("placeholder"),
                          new MAccountInputVexa(v, {{QStringLiteral("hintText"), w.email},
                                                    {QStringLiteral("accountType"), QStringLiteral("email")},
                                                    {QStringLiteral("prefixIcon"), QString()},
                                                    {QStringLiteral("suffixType"), QStringLiteral("none")}}),
                          page.get()));
    // The number is given as the starting value, with a text action at the right end in place of
    // the usual icon.
    col->addWidget(titled(QStringLiteral("phone code"),
                          new MAccountInputVexa(v, {{QStringLiteral("hintText"), w.phone},
                                                    {QStringLiteral("isPhone"), true},
                                                    {QStringLiteral("showPrefixIcon"), false},
                                                    {QStringLiteral("rightText"), w.getCode},
                                                    {QStringLiteral("value"), QStringLiteral("13800138000")}}),
                          page.get()));
    // This field gets a border 1 wide. The lambda is run on the spot to change a copy of the
    // appearance, so v stays as it is for the fields that follow.
    col->addWidget(titled(QStringLiteral("error"),
                          new MAccountInputVexa(v.copyWith(std::nullopt,
                                                           [&] {
                                                               QVariantMap a = v.appearance();
                                                               a.insert(QStringLiteral("borderWidth"), 1);
                                                               return a;
                                                           }()),
                                                {{QStringLiteral("value"), QStringLiteral("1380")},
                                                 {QStringLiteral("errorText"), w.wrongPhone},
                                                 {QStringLiteral("suffixType"), QStringLiteral("none")}}),
                          page.get()));
    // The starting value is there to be hidden: obscureText should draw marks in its place.
    col->addWidget(titled(QStringLiteral("password"),
                          new MAccountInputVexa(v, {{QStringLiteral("hintText"), w.password},
                                                    {QStringLiteral("value"), QStringLiteral("secret12")},
                                                    {QStringLiteral("obscureText"), true},
                                                    {QStringLiteral("prefixIcon"), QStringLiteral("lock")},
                                                    {QStringLiteral("suffixType"), QStringLiteral("icon")}}),
                          page.get()));
    col->addWidget(titled(QStringLiteral("disabled"),
                          new MAccountInputVexa(v, {{QStringLiteral("value"), QStringLiteral("user@example.com")},
                                                    {QStringLiteral("disabled"), true},
                                                    {QStringLiteral("suffixType"), QStringLiteral("none")}}),
                          page.get()));
    const VariantConfig c = code_input_variants::getVexaVariant();
    // The default variant draws no borders; a 1-wide border shows the focus outline.
    auto* focused = new MCodeInputVexa(c.copyWith([&] {
        QVariantMap l = c.layout();
        l.insert(QStringLiteral("borderWidth"), 1);
        return l;
    }()),
                                       {});
    // The test looks the widget up by this name to give it the focus, which has to wait until the
    // window is shown. Both strings must change together.
    focused->setObjectName(QStringLiteral("gallery-code-focused"));
    col->addWidget(titled(w.code + QStringLiteral(": empty, focused"), focused, page.get()));
    MCodeInputLive partialLive;
    // This field takes its digits from a controller and the narrow one below from the "value"
    // prop, so the page covers both ways to fill the cells.
    partialLive.controller = partial;
    col->addWidget(titled(QStringLiteral("partial"), new MCodeInputVexa(c, {}, partialLive), page.get()));
    MCodeInputLive fullLive;
    fullLive.controller = full;
    col->addWidget(titled(QStringLiteral("full"), new MCodeInputVexa(c, {}, fullLive), page.get()));
    // The fixed-width field sits in a row with a stretch after it, which keeps it at the left edge
    // instead of in the middle of the page.
    auto* narrow = new QWidget;
    auto* nrow = new QHBoxLayout(narrow);
    nrow->setContentsMargins(0, 0, 0, 0);
    auto* small = new MCodeInputVexa(c, {{QStringLiteral("value"), QStringLiteral("4821")}});
    small->setFixedWidth(200);
    nrow->addWidget(small);
    nrow->addStretch(1);
    col->addWidget(titled(QStringLiteral("narrow (200 wide)"), narrow, page.get()));
    col->addStretch(1);
    return page;
}

// Shows the bare list of options and a complete field. fieldOut hands the field to the test, which
// opens the menu once the window is visible; the page still owns it.
std::unique_ptr<QWidget> dropdownPage(const Words& w, MDropdownField** fieldOut) {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page.get());
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    // Used twice: for reading the options and for the list that draws them, so both work with the
    // same icon size of 18.
    const VariantConfig rows({{QStringLiteral("iconSize"), 18}, {QStringLiteral("trailingIconSize"), 18}}, {}, {}, {});
    // The three options differ on purpose: one with icons, one with a second label and a radio
    // mark, one disabled. The list is shared and const, so its holders can keep it without a copy
    // and cannot change it.
    auto options = std::make_shared<const QList<MDropdownOption>>(
        parseDropdownOptions({{QStringLiteral("items"),
                               QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("a")},
                                                        {QStringLiteral("label"), w.alpha},
                                                        {QStringLiteral("icon"), QStringLiteral("setting")},
                                                        {QStringLiteral("selectedTrailingIcon"), QStringLiteral("ok")}},
                                            QVariantMap{{QStringLiteral("value"), QStringLiteral("b")},
                                                        {QStringLiteral("label"), w.beta},
                                                        {QStringLiteral("secondaryLabel"), QStringLiteral("2 GB")},
                                                        {QStringLiteral("showRadio"), true}},
                                            QVariantMap{{QStringLiteral("value"), QStringLiteral("c")},
                                                        {QStringLiteral("label"), w.gamma},
                                                        {QStringLiteral("itemState"), QStringLiteral("disabled")},
                                                        {QStringLiteral("showRadio"), true}}}}},
                             &rows));
    // "a" is the value of the first option, so that row appears as selected and shows its trailing
    // "ok" icon.
    auto* list = new MDropdown(MDropdownVariantConfig::fromVariantConfig(rows), options, QStringLiteral("a"), {},
                               vexaTheme(), true, false);
    list->setFixedWidth(280);
    col->addWidget(titled(QStringLiteral("dropdown rows: selected, radio, disabled"), list, page.get()));
    // Here the items are bare texts, so the value that picks one is the text itself, w.beta. The
    // list above has separate values and labels.
    MDropdownFieldConfig config =
        parseDropdownFieldProps({{QStringLiteral("items"), QVariantList{w.alpha, w.beta, w.gamma}},
                                 {QStringLiteral("title"), w.choose},
                                 {QStringLiteral("value"), w.beta}});
    // Set after parsing, because the parser returns a whole new config and would wipe out what was
    // set before.
    config.variant = dropdown_field_variants::getVexaVariant();
    config.theme = vexaTheme();
    config.interactive = true;
    config.menuOverlapsField = true;
    auto* field = new MDropdownField(config);
    *fieldOut = field;
    col->addWidget(titled(QStringLiteral("dropdown field, open"), field, page.get()));
    col->addStretch(1);
    return page;
}

// Builds the form by its name through the registry, with no props but an optional "disabled". What
// the picture shows is therefore the form's default content.
std::unique_ptr<QWidget> formPage(bool disabled) {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page.get());
    col->setContentsMargins(16, 16, 16, 16);
    PreviewPayload p;
    p.componentName = QStringLiteral("MForm");
    p.theme = vexaTheme();
    if (disabled) p.props.insert(QStringLiteral("disabled"), true);
    col->addWidget(createDefaultComponentRegistry().build(p).release());
    col->addStretch(1);
    return page;
}

// Four device cards for four states. The page just prepares them; the three out-pointers let the
// test open the menu, the rename field and the tip after the window is shown, as these need a
// finished layout.
std::unique_ptr<QWidget> cardsPage(const Words& w, TextEditingController* rename, MInfoCard** menuCard,
                                   MInfoCard** renameCard, MInfoCard** tipCard) {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page.get());
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    const VariantConfig v = info_card_variants::getVexaVariant(QStringLiteral("multi-info-card"));
    const QVariantMap base{{QStringLiteral("deviceName"), w.device},
                           {QStringLiteral("serialNumberLabel"), w.serial},
                           {QStringLiteral("osVersionLabel"), w.os},
                           {QStringLiteral("currentDeviceLabel"), w.current},
                           {QStringLiteral("renameLabel"), w.rename},
                           {QStringLiteral("unbindLabel"), w.unbind},
                           {QStringLiteral("serialNumber"), QStringLiteral("C02XK1ZJJGH5")},
                           {QStringLiteral("osVersion"), QStringLiteral("macOS 14.4")},
                           {QStringLiteral("deviceType"), 7}};
    // The four cards get the same set of callbacks and the same rename controller. The test puts
    // one card into rename mode, so the text it sets is meant for that card.
    MInfoCardLive live;
    live.renameController = rename;
    live.onUnbind = [] {};
    // Returns a message for a name that is refused and nullopt for one that is fine. The limit is
    // 12 UTF-16 units: the Chinese long name has 25 and is refused, as is the longer English one.
    // w is captured by value because the cards call this after cardsPage() has returned.
    live.nameValidator = [w](const QString& n) -> std::optional<QString> {
        if (n.size() > 12) return w.tooLong;
        return std::nullopt;
    };
    col->addWidget(titled(QStringLiteral("current device, badge"), new MInfoCardVexa(v, base, live), page.get()));
    // A copy that is marked as another device, used by the menu card and the rename card. The
    // first card has no such mark and shows the badge.
    QVariantMap other = base;
    other.insert(QStringLiteral("isCurrentDevice"), false);
    other.insert(QStringLiteral("deviceType"), 2);
    other.insert(QStringLiteral("deviceName"), QStringLiteral("iPhone 15"));
    auto* withMenu = new MInfoCardVexa(v, other, live);
    *menuCard = withMenu->card();
    col->addWidget(titled(QStringLiteral("menu open"), withMenu, page.get()));
    auto* renaming = new MInfoCardVexa(v, other, live);
    *renameCard = renaming->card();
    col->addWidget(titled(QStringLiteral("rename error"), renaming, page.get()));
    // Starts from base again and not from other. The long name has to be cut in the card, as the
    // tip is there to show the whole of it.
    QVariantMap tip = base;
    tip.insert(QStringLiteral("deviceName"), w.longName);
    tip.insert(QStringLiteral("isCurrentDevice"), false);
    auto* tipped = new MInfoCardVexa(v, tip, live);
    *tipCard = tipped->card();
    col->addWidget(titled(QStringLiteral("cut name with its tip"), tipped, page.get()));
    col->addStretch(1);
    return page;
}

// A window with the overlay layer, so that menus and tips show in the grab.
struct Window {
    QWidget window;
    kit::OverlayLayer* overlay;
    // Takes the page over, lays it out and shows it, so that after the constructor menus, tips and
    // focus can be used. The size is not raised to the page's size hint as in render(), so tall
    // pages must pass their own.
    explicit Window(std::unique_ptr<QWidget> page, QSize size = QSize(384, 732)) {
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(page.release());
        // Added after the page, so that menus and tips are drawn above it. The window deletes it
        // as its child.
        overlay = new kit::OverlayLayer(&window);
        window.resize(size);
        window.show();
        // Keyboard focus goes to a widget of the active window. Without this the focused code
        // field might be drawn as if it had no focus.
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
    }
    void save(const QString& file) {
        // Catches up on what the test did after the constructor, such as an opened menu or a
        // changed text, before the picture is taken.
        QCoreApplication::processEvents();
        const QString path = outputDir() + QLatin1Char('/') + file;
        ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
    }
};

}  // namespace forms_gallery

// Each picture has a block of its own, so its window is closed before the next one opens and no
// menu or focus is carried over.
TEST(VexaFormsGallery, RendersBothLanguages) {
    using namespace forms_gallery;
    const Words zh{S_("手机号"),
                   S_("请输入邮箱"),
                   S_("请输入密码"),
                   S_("验证码"),
                   S_("获取验证码"),
                   S_("手机号格式不正确"),
                   S_("节点"),
                   S_("香港"),
                   S_("东京"),
                   S_("新加坡"),
                   S_("我的 MacBook Pro"),
                   S_("机器码"),
                   S_("系统版本"),
                   S_("本机"),
                   S_("重命名"),
                   S_("解绑"),
                   S_("名称过长"),
                   S_("研发部门共享的 Windows 工作站（三楼机房）")};
    const Words en{
        S_("Phone number"), S_("Enter e-mail"),   S_("Enter password"),
        S_("Code"),         S_("Get code"),       S_("Invalid phone number"),
        S_("Node"),         S_("Hong Kong"),      S_("Tokyo"),
        S_("Singapore"),    S_("My MacBook Pro"), S_("Serial"),
        S_("OS version"),   S_("This device"),    S_("Rename"),
        S_("Unbind"),       S_("Name too long"),  S_("Shared Windows workstation of the R&D team, third floor")};
    for (const auto& [lang, words, theme] : {std::tuple{QStringLiteral("zh"), zh, &AppTheme::chinese()},
                                             std::tuple{QStringLiteral("en"), en, &AppTheme::english()}}) {
        AppTheme::apply(*theme);
        {
            // The controllers stand before the window on purpose. Locals are destroyed in reverse
            // order, so the fields that point to them go first. "38" fills two cells and "902114"
            // gives six digits for the full field.
            TextEditingController partial(QStringLiteral("38"));
            TextEditingController full(QStringLiteral("902114"));
            Window w(inputsPage(words, &partial, &full), QSize(384, 900));
            // Finds the wrapper by its name, then the code input inside it, and focuses the line
            // edit that takes the keys. This works now because the window is shown and was made
            // active.
            if (auto* focused = w.window.findChild<QWidget*>(QStringLiteral("gallery-code-focused")))
                if (auto* input = focused->findChild<MCodeInput*>()) input->field()->setFocus();
            w.save(QStringLiteral("forms_inputs_%1.png").arg(lang));
        }
        {
            // Set by dropdownPage() while the window is being built, so it may be used from the
            // next line on. The field dies with the window at the end of the block.
            MDropdownField* field = nullptr;
            Window w(dropdownPage(words, &field));
            field->openMenu();
            // Runs the event loop for about 400 ms in short steps, so timers that belong to the
            // opening menu have gone off before the grab.
            for (int i = 0; i < 20; ++i) QTest::qWait(20);
            w.save(QStringLiteral("forms_dropdowns_%1.png").arg(lang));
            // Closed while the field and its overlay layer still exist, before the window is torn
            // down.
            field->closeMenu();
        }
        {
            Window w(formPage(false), QSize(384, 1100));
            w.save(QStringLiteral("forms_form_%1.png").arg(lang));
        }
        {
            Window w(formPage(true), QSize(384, 1100));
            // The form is disabled: its popup cannot open; show an enabled select's popup beside it.
            w.save(QStringLiteral("forms_form_disabled_%1.png").arg(lang));
        }
        {
            // A fresh enabled form, since the one in the disabled picture cannot open its popup.
            // The select is found by its object name.
            Window w(formPage(false), QSize(384, 1100));
            if (auto* select = w.window.findChild<MFormSelectPreview*>(QStringLiteral("mform-select-status")))
                select->openMenu();
            w.save(QStringLiteral("forms_form_popup_%1.png").arg(lang));
        }
        {
            // Declared before the window, so it outlives the cards that hold a pointer to it.
            TextEditingController rename;
            MInfoCard *menuCard = nullptr, *renameCard = nullptr, *tipCard = nullptr;
            Window w(cardsPage(words, &rename, &menuCard, &renameCard, &tipCard));
            // The order matters: the card first enters rename mode and settles, then the text is
            // replaced. Done the other way round, entering rename mode could put the present name
            // over the new text.
            renameCard->enterRename();
            QCoreApplication::processEvents();
            rename.setText(words.longName);
            // The name is longer than 12, so the validator returns its message and the card shows
            // the error instead of taking the name.
            renameCard->commitRename();
            // The tip and the menu are opened last and belong to different cards, so that one
            // picture shows both together with the rename error.
            tipCard->nameText()->showTip();
            menuCard->openActionMenu();
            w.save(QStringLiteral("forms_cards_%1.png").arg(lang));
            // Menu and tip are closed by hand while their cards and the overlay layer are still
            // alive; the window goes at the end of the block.
            menuCard->closeActionMenu();
            tipCard->nameText()->hideTip();
        }
    }
}
