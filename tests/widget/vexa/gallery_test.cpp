// Renders the components in both languages to PNG files for a person to look at.
#include "vexa_components/components/m_action_item/m_action_item.h"
#include "vexa_components/components/m_button/m_button.h"
#include "vexa_components/components/m_button/modal_footer.h"
#include "vexa_components/components/m_icon/icon_table.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/component_definition.h"
#include "vexa_export/components/m_button/m_button_vexa.h"
#include "vexa_export/components/m_button/variants.h"
#include "vexa_export/components/m_empty/m_empty_vexa.h"
#include "vexa_export/components/m_empty/variants.h"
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
