// Renders the components in both languages to PNG files for a person to look at.
#include "kit/overlay.h"
#include "vexa_components/components/m_action_item/m_action_item.h"
#include "vexa_components/components/m_button/m_button.h"
#include "vexa_components/components/m_button/modal_footer.h"
#include "vexa_components/components/m_icon/icon_table.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/components/m_settings_item/middle_ellipsis_text.h"
#include "vexa_components/vexa/core/component_definition.h"
#include "vexa_export/components/m_button/m_button_vexa.h"
#include "vexa_export/components/m_button/variants.h"
#include "vexa_export/components/m_empty/m_empty_vexa.h"
#include "vexa_export/components/m_empty/variants.h"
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

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

using namespace vexa;

namespace {

QString outputDir() {
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("doro-test-output"));
    dir += QStringLiteral("/vexa");
    QDir().mkpath(dir);
    return dir;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:#909399"));
    return label;
}

struct Texts {
    QString ok, cancel, save, del, search, empty, emptyMore, action;
};

std::unique_ptr<QWidget> buttonsPage(const Texts& t) {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page.get());
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    const QVariantMap theme = vexaTheme();
    for (const QString& name : button_variants::table().keys()) {
        col->addWidget(caption(name, page.get()));
        col->addWidget(new MButtonVexa(button_variants::getVexaVariant(name),
                                       QVariantMap{{QStringLiteral("data"), QVariantList{t.cancel, t.ok}}}, theme, {},
                                       page.get()));
    }
    col->addWidget(
        caption(QStringLiteral("primary-buttonSet: hover / active / disabled / focus / loading"), page.get()));
    for (const char* state : {"hover", "active", "disabled", "focus"}) {
        col->addWidget(new MButtonVexa(button_variants::getVexaVariant(QStringLiteral("primary-buttonSet")),
                                       QVariantMap{{QStringLiteral("data"), QVariantList{t.cancel, t.ok}},
                                                   {QStringLiteral("forcedState"), QString::fromLatin1(state)}},
                                       theme, {}, page.get()));
    }
    col->addWidget(new MButtonVexa(button_variants::getVexaVariant(QStringLiteral("primary-buttonSet")),
                                   QVariantMap{{QStringLiteral("data"), QVariantList{t.cancel, t.ok}},
                                               {QStringLiteral("loading"), QVariantList{false, true}}},
                                   theme, {}, page.get()));
    col->addWidget(caption(QStringLiteral("icons in buttons"), page.get()));
    col->addWidget(new MButtonVexa(
        button_variants::getVexaVariant(QStringLiteral("danger-buttonSet")),
        QVariantMap{
            {QStringLiteral("data"),
             QVariantList{
                 QVariantMap{{QStringLiteral("text"), t.search}, {QStringLiteral("icon"), QStringLiteral("search")}},
                 QVariantMap{{QStringLiteral("text"), t.del}, {QStringLiteral("icon"), QStringLiteral("delete")}}}}},
        theme, {}, page.get()));
    col->addStretch(1);
    return page;
}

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
        grid->addWidget(cell, i / 8, i % 8);
    }
    return page;
}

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
    footerSet->setParent(page.get());
    auto* footerRow = new QHBoxLayout();
    footerRow->addStretch(1);
    footerRow->addWidget(footerSet.release());
    col->addLayout(footerRow);
    auto* narrow = new MButtonVexa(button_variants::getVexaVariant(QStringLiteral("primary-buttonSet")),
                                   QVariantMap{{QStringLiteral("data"), QVariantList{t.cancel, t.ok}}}, vexaTheme(), {},
                                   page.get());
    narrow->setFixedWidth(180);
    col->addWidget(narrow);
    col->addWidget(
        caption(QStringLiteral("MIcon: loading / disabled / rotate 90 / brand fill / unknown name"), page.get()));
    auto* icons = new QHBoxLayout();
    auto addIcon = [&](MIconOptions o) {
        o.width = o.width.value_or(24);
        o.height = o.height.value_or(24);
        icons->addWidget(new MIcon(MIcon::defaultVariant(), o, vexaTheme(), page.get()));
    };
    MIconOptions o;
    o.icon = QStringLiteral("setting");
    o.loading = true;
    addIcon(o);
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
    MIconOptions unknown;
    unknown.icon = QStringLiteral("warning");
    icons->addWidget(new MIcon(MIcon::defaultVariant(), unknown, vexaTheme(), page.get()));
    icons->addStretch(1);
    col->addLayout(icons);
    col->addStretch(1);
    return page;
}

void render(QWidget* page, const QString& file, QSize size) {
    page->resize(size);
    page->show();
    page->adjustSize();
    page->resize(size.width(), std::max(size.height(), page->sizeHint().height()));
    QCoreApplication::processEvents();
    const QString path = outputDir() + QLatin1Char('/') + file;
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
    for (const auto& [lang, texts, theme] : {std::tuple{QStringLiteral("zh"), zh, &AppTheme::chinese()},
                                             std::tuple{QStringLiteral("en"), en, &AppTheme::english()}}) {
        AppTheme::apply(*theme);
        auto buttons = buttonsPage(texts);
        render(buttons.get(), QStringLiteral("gallery_buttons_%1.png").arg(lang), QSize(384, 600));
        auto misc = miscPage(texts);
        render(misc.get(), QStringLiteral("gallery_misc_%1.png").arg(lang), QSize(384, 732));
    }
    auto icons = iconsPage();
    render(icons.get(), QStringLiteral("gallery_icons.png"), QSize(520, 560));
}

// The modal frame, tabs, settings rows and policy row.
namespace display_gallery {

struct DisplayTexts {
    QString title, body, longBody, ok, cancel, del, tab1, tab2, signUp, prefix, highlight, more;
    QString nickname, nicknameValue, phone, longValue, language, languageValue, notify, label, loading, disabled, edit;
    QString policy, userAgreement, privacy, policyLong;
};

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

std::unique_ptr<QWidget> page(QWidget** column) {
    auto p = std::make_unique<QWidget>();
    p->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(p.get());
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    *column = p.get();
    return p;
}

void renderModal(const QString& file, QVariantMap props, QWidget* body = nullptr) {
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette pal = backdrop.palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    backdrop.setPalette(pal);
    auto* layout = new QVBoxLayout(&backdrop);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new MModalVexa(modal_variants::getVexaVariant(), std::move(props), {}, {}, nullptr, body));
    backdrop.resize(420, 420);
    backdrop.show();
    QCoreApplication::processEvents();
    const QString path = outputDir() + QLatin1Char('/') + file;
    ASSERT_TRUE(backdrop.grab().save(path)) << path.toStdString();
}

void modals(const QString& lang, const DisplayTexts& t) {
    const QVariantMap base{{QStringLiteral("title"), t.title},
                           {QStringLiteral("body"), t.body},
                           {QStringLiteral("confirmText"), t.ok},
                           {QStringLiteral("cancelText"), t.cancel}};
    renderModal(QStringLiteral("modal_default_%1.png").arg(lang), base);
    QVariantMap one = base;
    one.insert(QStringLiteral("showButton"), QStringLiteral("ok"));
    one.insert(QStringLiteral("confirmText"), t.del);
    renderModal(QStringLiteral("modal_one_button_%1.png").arg(lang), one);
    QVariantMap icon = base;
    icon.insert(QStringLiteral("iconAsset"), QStringLiteral("risk_warn"));
    renderModal(QStringLiteral("modal_icon_%1.png").arg(lang), icon);
    QVariantMap scroll = base;
    scroll.insert(QStringLiteral("body"), t.longBody);
    scroll.insert(QStringLiteral("scrollable"), true);
    renderModal(QStringLiteral("modal_scrollable_%1.png").arg(lang), scroll);
    QVariantMap loading = base;
    loading.insert(QStringLiteral("confirmLoading"), true);
    renderModal(QStringLiteral("modal_loading_%1.png").arg(lang), loading);
}

std::unique_ptr<QWidget> tabsPage(const DisplayTexts& t) {
    QWidget* root = nullptr;
    auto p = page(&root);
    auto* col = static_cast<QVBoxLayout*>(root->layout());
    const QVariantList tabs{t.tab1, t.tab2};
    auto add = [&](const QString& caption_, QVariantMap props) {
        col->addWidget(caption(caption_, root));
        props.insert(QStringLiteral("tabs"), tabs);
        col->addWidget(new MTabsVexa(tabs_variants::getVexaVariant(), props, {}, {}, nullptr, root));
    };
    add(QStringLiteral("default"), {{QStringLiteral("rightPanelText"), t.signUp}});
    add(QStringLiteral("second tab active, arrow"), {{QStringLiteral("activeIndex"), 1},
                                                     {QStringLiteral("rightPanelText"), t.signUp},
                                                     {QStringLiteral("showArrow"), true}});
    add(QStringLiteral("segmented link"),
        {{QStringLiteral("rightPanelPrefixText"), t.prefix}, {QStringLiteral("rightPanelHighlightText"), t.highlight}});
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

QVariantMap rowProps(const QString& label, QVariantMap more) {
    more.insert(QStringLiteral("label"), label);
    return more;
}

void rowsPage(const QString& lang, const DisplayTexts& t) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto* col = new QVBoxLayout(&window);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(4);
    const VariantConfig v = settings_item_variants::getVexaVariant();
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
    col->addSpacing(110);
    col->addStretch(1);
    auto* layer = new kit::OverlayLayer(&window);
    window.resize(384, 640);
    window.show();
    QCoreApplication::processEvents();
    auto* text = cut->findChild<TooltipMiddleEllipsisText*>(QStringLiteral("settings-item-value-text"));
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->isTruncated());
    text->showBubble();
    ASSERT_TRUE(layer->tip());
    QCoreApplication::processEvents();
    const QString path = outputDir() + QStringLiteral("/settings_rows_%1.png").arg(lang);
    ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
}

std::unique_ptr<QWidget> policyPage(const DisplayTexts& t) {
    QWidget* root = nullptr;
    auto p = page(&root);
    auto* col = static_cast<QVBoxLayout*>(root->layout());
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
