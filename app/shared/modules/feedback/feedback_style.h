/*
 * Holds the colours and corner radii shared by the feedback widgets, with two helpers that apply
 * them, one for style sheets and one for labels. Everything is inline, so several source files can
 * include it without duplicate definitions.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace doro::feedback_style {

// The design tokens the feedback screens draw with (their default values).
inline const QColor kBrand{0x16, 0x77, 0xFF};
inline const QColor kAssistBorder{0xE5, 0xE6, 0xEB};
inline const QColor kDanger{0xF5, 0x3F, 0x3F};
inline const QColor kText{0x1D, 0x21, 0x29};
inline const QColor kAuxText{0x86, 0x90, 0x9C};
inline const QColor kDisabledText{0xC9, 0xCD, 0xD4};
inline const QColor kSecondaryBg{0xF5, 0xF7, 0xFA};
inline const QColor kWarning{0xFA, 0xAD, 0x14};
inline const QColor kSuccess{0x52, 0xC4, 0x1A};
inline const QColor kToastBg{0x30, 0x31, 0x33};
inline constexpr int kRadiusMedium = 8;
inline constexpr int kRadiusSmall = 4;

// Gives alpha first, the order Qt style sheets read: kBrand becomes "#ff1677ff".
inline QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// A plain-text label of `px` pixels and `weight`.
inline QLabel* label(const QString& text, int px, int weight, const QColor& color, QWidget* parent = nullptr,
                     const QString& objectName = {}) {
    auto* l = new QLabel(text, parent);
    // Without this, text that looks like markup would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    // Colouring through the palette leaves the label without a style sheet of its own.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    // Only a named label gets an accessible name, copied from the text it is created with.
    if (!objectName.isEmpty()) {
        l->setObjectName(objectName);
        l->setAccessibleName(text);
    }
    return l;
}

}  // namespace doro::feedback_style
