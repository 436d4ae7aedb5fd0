/*
 * Draws submenu entries whose text holds a tab as two parts: a title on the left and a value that
 * ends short of the submenu arrow. Other elements go straight to the base style. Measuring and
 * drawing pick these entries with the same test and use the same gap, so the width added in one is
 * there for the other.
 */
#include "plugins/menudock/tray_menu_style.h"

#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {

const QStyleOptionMenuItem* submenuWithValue(const QStyleOption* option) {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item || item->menuItemType != QStyleOptionMenuItem::SubMenu) return nullptr;
    return item->text.contains(QLatin1Char('\t')) ? item : nullptr;
}

}  // namespace

// With a height of 24 and a right edge at 199 the arrow is 10 wide, so the value ends at 199 - 3 -
// 10 - 8 = 178.
int TrayMenuStyle::valueRight(const QRect& rect) {
    // The arrow takes a square of half the entry's height, 3 from the right edge.
    const int arrow = (rect.height() - 4) / 2;
    return rect.right() - 3 - arrow - kValueGap;
}

void TrayMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    const QStyleOptionMenuItem* item = element == CE_MenuItem ? submenuWithValue(option) : nullptr;
    if (!item) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem title(*item);
    const qsizetype tab = item->text.indexOf(QLatin1Char('\t'));
    // The base style gets the text without its tab, so it paints the background, title and arrow
    // but no value that would overlap the one drawn below.
    title.text = item->text.left(tab);
    QProxyStyle::drawControl(element, &title, painter, widget);
    const bool enabled = item->state & State_Enabled;
    const bool selected = enabled && (item->state & State_Selected);
    QRect area = item->rect;
    area.setRight(valueRight(item->rect));
    painter->save();
    painter->setFont(item->font);
    drawItemText(painter, area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine,
                 item->palette, enabled, item->text.mid(tab + 1),
                 selected ? QPalette::HighlightedText : QPalette::Text);
    painter->restore();
}

QSize TrayMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                      const QWidget* widget) const {
    QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem && submenuWithValue(option)) out.rwidth() += kValueGap;
    return out;
}
