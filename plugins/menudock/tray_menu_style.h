#pragma once

#include <QProxyStyle>

// The tray menus' style: a submenu entry's value ("Network  Frankfurt") stands clear of the
// submenu arrow by `kValueGap`.
class TrayMenuStyle : public QProxyStyle {
public:
    static constexpr int kValueGap = 8;

    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

    // Where the value of a submenu entry of `rect` ends on the right.
    static int valueRight(const QRect& rect);
};
