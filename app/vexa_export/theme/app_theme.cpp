/*
 * Builds an English and a Chinese application theme from the design tokens and applies one to a
 * widget or to the whole application. Each theme is built on first request and kept, so later
 * calls return the same values. apply() registers the font names first, then sets font and
 * palette.
 */
#include "vexa_export/theme/app_theme.h"

#include "vexa_export/theme/vexa_fonts.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace vexa {

namespace {

AppThemeData build(bool english) {
    AppThemeData t;
    t.fontFamily = english ? QString::fromLatin1(kOpenSansFamily) : QString::fromLatin1(kSourceHanSansFamily);
    if (english) t.fallbackFamilies = {QString::fromLatin1(kSourceHanSansFamily)};
    // Both branches look up the same token path with white as the fallback, so the two languages
    // get the same page background.
    t.pageBackground = english ? VexaTheme::colorBg().bgDefault()
                               : semantic_theme::color(QStringLiteral("color.semantic.type_bg.bg-default"), Qt::white);
    t.bodyTextColor = semantic_theme::color(QStringLiteral("color.semantic.type_fg.default"), QColor(0x30, 0x31, 0x33));
    // The top bar copies page background, text colour and font family, so those have to be set
    // first. Fields not assigned here, such as bodyTextWeight at 400, keep their struct defaults.
    t.topBarBackground = t.pageBackground;
    t.topBarTitleColor = t.bodyTextColor;
    t.topBarTitleSize = VexaTheme::fontSize().sectionTitle();
    t.topBarTitleFamily = t.fontFamily;
    t.disabledButtonBackground =
        semantic_theme::color(QStringLiteral("color.semantic.type_bg.bg-fill-subtle"), QColor(0xE5, 0xE6, 0xEB));
    return t;
}

}  // namespace

const AppThemeData& AppTheme::english() {
    static const AppThemeData theme = build(true);
    return theme;
}

const AppThemeData& AppTheme::chinese() {
    static const AppThemeData theme = build(false);
    return theme;
}

void AppTheme::apply(const AppThemeData& theme, QWidget* widget) {
    registerVexaFonts();
    QFont font(theme.fontFamily);
    // The order is the order of preference: English gives OpenSans, then SourceHanSansCN; Chinese
    // gives SourceHanSansCN alone.
    QStringList families{theme.fontFamily};
    families += theme.fallbackFamilies;
    font.setFamilies(families);
    font.setWeight(QFont::Weight(theme.bodyTextWeight));
    // Starting from the current palette keeps the roles that are not set below.
    QPalette palette = widget ? widget->palette() : QApplication::palette();
    palette.setColor(QPalette::Window, theme.pageBackground);
    palette.setColor(QPalette::Base, theme.pageBackground);
    palette.setColor(QPalette::WindowText, theme.bodyTextColor);
    palette.setColor(QPalette::Text, theme.bodyTextColor);
    palette.setColor(QPalette::Disabled, QPalette::Button, theme.disabledButtonBackground);
    if (widget) {
        widget->setFont(font);
        widget->setPalette(palette);
    } else {
        QApplication::setFont(font);
        QApplication::setPalette(palette);
    }
}

}  // namespace vexa
