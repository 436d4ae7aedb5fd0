#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace vexa {

class ThemeResolver;

// One option of a dropdown list.
struct MDropdownOption {
    QString label;
    QString value;
    std::optional<QString> icon;
    std::optional<QString> itemState;  // "selected", "unselected" or "disabled"
    std::optional<QString> secondaryLabel;
    bool showRadio = false;
    std::optional<QString> selectedTrailingIcon;
    std::optional<QString> unselectedTrailingIcon;

    bool resolvedDisabled() const { return itemState == QLatin1String("disabled"); }
    MDropdownOption copyWith(std::optional<QString> state) const {
        MDropdownOption o = *this;
        o.itemState = std::move(state);
        return o;
    }
    bool operator==(const MDropdownOption&) const = default;
};

// An option list with an identity: a rebuild with the same list keeps a preview selection.
using MDropdownOptions = std::shared_ptr<const QList<MDropdownOption>>;

// The options of props "items", or placeholders "选项一", ... counted by the variant's
// "itemCount" (one without a variant); never empty.
QList<MDropdownOption> parseDropdownOptions(const QVariantMap& props, const VariantConfig* styleVariant = nullptr);
// Props "disabled" is true or "true".
bool parseDropdownDisabled(const QVariantMap& props);
// "一" .. "九" for 1 to 9, the decimal text otherwise.
QString dropdownOptionNumberLabel(int i);

// The resolved look of a dropdown menu and its rows.
struct MDropdownStyle {
    double fontSize = 14;
    std::optional<double> menuWidth;
    double menuMaxHeight = 240;
    QMarginsF menuPadding{0, 8, 0, 8};
    QMarginsF menuScrollPadding{0, 0, 0, 0};
    double menuBorderRadius = 6;
    double menuElevation = 8;
    double menuBorderWidth = 1;
    double menuShadowSpreadRadius = 0;
    Qt::Alignment itemTextAlign = Qt::AlignLeft;
    double itemHeight = 40;
    QMarginsF itemPadding{12, 0, 12, 0};
    double iconSize = 20;
    double iconGap = 8;
    bool showLeadingIcon = true;
    double trailingIconSize = 20;
    double trailingIconGap = 8;
    double secondaryLabelGap = 4;
    double secondaryLabelFontSize = 12;
    double radioGap = 8;
    double radioScale = 1;
    QColor menuBackgroundColor{0xFF, 0xFF, 0xFF};
    QColor menuBorderColor{0xE4, 0xE7, 0xED};
    QColor menuShadowColor = QColor::fromRgba(0x33000000);
    QColor itemTextColor{0x30, 0x31, 0x33};
    QColor selectedItemTextColor{0x30, 0x31, 0x33};
    QColor selectedItemBackgroundColor{0xF5, 0xF7, 0xFA};
    QColor itemHoverBackgroundColor = QColor::fromRgba(0x0A000000);
    QColor iconColor{0x8C, 0x8C, 0x8C};
    QColor trailingIconColor{0x8C, 0x8C, 0x8C};
    QColor trailingIconSelectedColor{0x30, 0x31, 0x33};
    QColor trailingIconDisabledColor{0xBF, 0xBF, 0xBF};
    QColor secondaryLabelColor{0x8C, 0x8C, 0x8C};
    QColor radioColor{0x30, 0x31, 0x33};
    QColor radioDisabledColor{0xBF, 0xBF, 0xBF};
    bool itemHeightAuto = false;

    static MDropdownStyle from(const VariantConfig& variant, const QVariantMap& theme);
};

// Tolerant boolean: none for absent, a boolean as it is, "true"/"false" (trimmed, any case).
std::optional<bool> dropdownParseBool(const QVariant& value);
// "#rrggbb" of a colour, alpha dropped.
QString toFill(const QColor& color);

}  // namespace vexa
