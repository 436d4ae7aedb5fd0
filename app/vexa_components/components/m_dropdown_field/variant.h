#pragma once

#include "vexa_components/components/m_dropdown/m_dropdown.h"

#include <QColor>
#include <QMarginsF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vexa {

// The configuration of a dropdown field.
struct MDropdownFieldConfig {
    VariantConfig variant;
    MDropdownOptions options;
    QString value;
    QString title;
    QString hintText = QStringLiteral("请选择");
    QString hintChildText;
    QString iconAsset;
    bool hasNetwork = true;
    bool disabled = false;
    QVariantMap theme;
    // Replaces the field surface; the field takes it over.
    QWidget* customButton = nullptr;
    std::function<QWidget*(const MDropdownOption&)> selectedItemBuilder;
    DropdownItemBuilder menuItemBuilder;
    QWidget* hintWidget = nullptr;
    QWidget* customIcon = nullptr;
    QWidget* customArrowIcon = nullptr;
    QWidget* customOpenArrowIcon = nullptr;
    std::function<void(const QString&)> onChanged;
    std::function<void(bool open)> onMenuStateChange;
    // False keeps (or forces) the menu closed.
    std::function<bool(const QWidget* context)> canOpenMenu;
    bool menuOverlapsField = false;
    bool interactive = false;
};

// The resolved look of the field and its menu.
struct MDropdownFieldStyle {
    std::optional<double> width;
    double height = 40;
    double iconSize = 16;
    double radius = 6;
    QMarginsF hintPadding{12, 0, 12, 0};
    double titleGap = 8;
    double titleFontSize = 14;
    double iconGap = 4;
    double placeholderFontSize = 14;
    Qt::Alignment contentAlign = Qt::AlignLeft;
    double hintGap = 6;
    int hintChildFlex = 0;
    double textLineHeight = 1.5;
    std::optional<int> hintChildTextFontWeight;
    std::optional<double> menuWidth;
    bool menuGrowsLeft = false;
    double menuOffsetX = 0;
    double menuOffsetY = 4;
    double menuElevation = 8;
    double menuShadowSpreadRadius = 0;
    QColor backgroundColor{0xFF, 0xFF, 0xFF};
    QColor borderColor{0xC0, 0xC4, 0xCC};
    QColor placeholderColor{0x8C, 0x8C, 0x8C};
    QColor iconColor{0x8C, 0x8C, 0x8C};
    QColor titleTextColor{0x30, 0x31, 0x33};
    QColor selectedValueColor{0x30, 0x31, 0x33};
    QColor hintTextColor{0x8C, 0x8C, 0x8C};
    QColor hintChildTextColor{0x8C, 0x8C, 0x8C};
    double disabledOpacity = 0.5;
    QColor menuShadowColor = QColor::fromRgba(0x33000000);

    // The bridge under the field: 0 unless "menuOffsetY" is negative.
    double bridgeHeight() const { return menuOffsetY < 0 ? -menuOffsetY + menuElevation : 0; }

    static MDropdownFieldStyle from(const VariantConfig& variant, const QVariantMap& theme);
};

// The field from plain props: options, value, texts and flags; live objects come separately.
MDropdownFieldConfig parseDropdownFieldProps(const QVariantMap& props);
// 100..900 give the weight of that hundred; anything else none.
std::optional<int> dropdownFieldHintChildWeight(const QVariant& value);

}  // namespace vexa
