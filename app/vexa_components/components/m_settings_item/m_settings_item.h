#pragma once

#include "vexa_components/vexa/core/component_definition.h"
#include "vexa_components/vexa/core/theme_resolver.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {

class TooltipMiddleEllipsisText;
class SettingsSwitch;

struct MSettingsItemInputs {
    QString label = QStringLiteral("设置项");
    QString value;
    QString renderText;
    bool enabled = true;
    QString actionText;
    bool showActionArrow = false;
    bool showDivider = true;
    bool loading = false;
    QString trailingType = QStringLiteral("arrow");
    QString arrowAsset = QStringLiteral("arrow");
    bool switchValue = false;
    std::optional<QString> rowSemanticIdentifier;
    std::optional<QString> valueSemanticIdentifier;
    std::optional<QString> actionSemanticIdentifier;
    std::optional<QString> trailingTapSemanticIdentifier;
    std::optional<QString> switchSemanticIdentifier;
    std::function<void()> onTap;
    std::function<void()> onTrailingTap;
    std::function<void(bool)> onSwitchChanged;
    QVariantMap theme;
};

struct MSettingsItemLook {
    std::optional<double> height;  // none: natural height
    double horizontalPadding = 16;
    double verticalPadding = 0;
    double dividerLeft = 0;
    double dividerRight = 0;
    double dividerBottom = 0;
    double gap = 8;
    QString verticalAlign = QStringLiteral("center");
    QColor labelColor{0xFF303133u};
    double labelFontSize = 14;
    int labelWeight = 400;
    QColor dividerColor{0xFFE4E7EDu};
    double borderWidth = 0;
    QColor borderColor{0xFFC0C4CCu};
    bool dividerShown = true;
    double disabledOpacity = 0.5;
    double textFontSize = 14;
    int textWeight = 400;
    QColor textColor{0xFF8C8C8Cu};
    double arrowSize = 14;
    QColor arrowColor{0xFF1677FFu};
    double trailingGap = 8;
    std::optional<QColor> switchTrack;
    QColor switchActive{0xFF1677FFu};
    std::optional<QColor> switchBorder;
    std::optional<QColor> switchInactiveThumb;
    std::optional<QColor> switchActiveTrack;
};

// One settings row: a label and trailing content (value and action texts cut in the middle, an
// arrow, a switch or a spinner), with an optional divider under it. Row taps and trailing taps
// are reported separately; the switch shows a toggle at once and follows the caller's next
// different value.
class MSettingsItem : public QWidget {
    Q_OBJECT
public:
    MSettingsItem(MSettingsItemVariantConfig variant, MSettingsItemInputs inputs, QWidget* parent = nullptr);

    // A rebuild by the caller; the switch keeps a toggled position unless the value changed.
    void setInputs(MSettingsItemVariantConfig variant, MSettingsItemInputs inputs);

    const MSettingsItemLook& look() const { return look_; }
    const MSettingsItemInputs& inputs() const { return inputs_; }
    QString displayValue() const;
    bool showsArrow() const;
    bool hasTrailingContent() const;
    double trailingReserve() const;
    int labelLines() const { return trailingReserve() >= 96 ? 2 : 1; }
    double labelWidth() const { return labelWidth_; }
    // The label's lines as drawn at the current label width.
    QStringList shownLabelLines() const;
    bool shownSwitchValue() const { return previewSwitch_; }
    double opacity() const { return inputs_.enabled ? 1.0 : look_.disabledOpacity; }

    // The content box the bubbles span.
    QWidget* contentBox() const { return content_; }
    QWidget* trailing() const { return trailing_; }
    QWidget* divider() const { return divider_; }
    SettingsSwitch* switchControl() const { return switch_; }
    TooltipMiddleEllipsisText* valueText() const { return valueText_; }
    TooltipMiddleEllipsisText* actionText() const { return actionText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void layoutChildren();
    QFont labelFont() const;
    QSizeF trailingNatural() const;
    double contentNaturalHeight() const;
    double dividerBlock() const;

    MSettingsItemVariantConfig variant_;
    MSettingsItemInputs inputs_;
    MSettingsItemLook look_;
    bool previewSwitch_ = false;
    double labelWidth_ = 48;

    QWidget* tapArea_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* label_ = nullptr;
    QWidget* trailing_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* textArea_ = nullptr;
    QWidget* arrow_ = nullptr;
    QWidget* spinner_ = nullptr;
    SettingsSwitch* switch_ = nullptr;
    TooltipMiddleEllipsisText* valueText_ = nullptr;
    TooltipMiddleEllipsisText* actionText_ = nullptr;
};

// The switch of a settings row.
class SettingsSwitch : public QWidget {
    Q_OBJECT
public:
    SettingsSwitch(bool on, bool interactive, const MSettingsItemLook& look, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    bool isInteractive() const { return interactive_; }
    QSize sizeHint() const override { return QSize(40, 24); }

signals:
    void toggled(bool on);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
    bool interactive_;
    MSettingsItemLook look_;
};

// Width kept for the trailing content when the label's width is worked out.
double settingsTrailingReserve(bool loading, const QString& trailingType, bool hasText, bool showsArrow,
                               double arrowSize);
// The label's width: measured + 32, at least 48, within what the trailing content leaves, and never
// wider than the row. An infinite row gives 48.
double settingsLabelWidth(double available, double gap, double reserve, bool hasTrailing, double measured);
// Weights of the row: numbers bucketed from 300 up, a few names understood, else 400.
int settingsFontWeight(const ThemeResolver& resolver, const QVariant& value);
// A boolean in the appearance wins; its text "false" means none; else the prop decides.
bool settingsDividerShown(const QVariantMap& appearance, bool prop);
// The row's look from the variant's layout, appearance and first item, over the theme.
MSettingsItemLook readSettingsItemLook(const VariantConfig& v, const ThemeResolver& r, bool propDivider);

}  // namespace vexa
