/*
 * Turns a list of row settings into stacked rows, each holding one live content widget at a time.
 * A row picks between two builders: text with a "*" goes to a hand-painted row that cuts the value
 * in the middle, and the rest goes to the vexa row with an adjusted copy of its default variant.
 * Both builders read the same stored params, so a change of the loading flag is shown by building
 * new content. The layout must exist before the first build, which adds its widget to it.
 */
#include "shared/common/widgets/personal_info/settings_item.h"

#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_assets.h"
#include "vexa_export/components/m_settings_item/m_settings_item_vexa.h"
#include "vexa_export/components/m_settings_item/variants.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace doro {

namespace {

// The same grey is written as "#909399" in buildDesignRow(); change both together, or masked and
// design rows get different default arrow colours.
const QColor kDefaultActionColor(0x90, 0x93, 0x99);
const QColor kLabelColor(0x30, 0x31, 0x33);
const QColor kDivider(0xE5, 0xE5, 0xE5);
constexpr int kMaskedHeight = 48;

// A box with the 1-px bottom line; a tap target when it has a tap action.
class MaskedRow : public QWidget {
public:
    MaskedRow(bool divider, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), divider_(divider), onTap_(std::move(onTap)) {
        setFixedHeight(kMaskedHeight);
        if (onTap_) setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!divider_) return;
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), kDivider);
    }
    // QWidget ignores a press by default, which would pass it on to the parent; accepting it keeps
    // the click in this row.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (onTap_ && rect().contains(e->position().toPoint())) onTap_();
    }

private:
    bool divider_;
    std::function<void()> onTap_;
};

// The action text cut in the middle to its width, right-aligned, without a mark.
class MiddleCutLabel : public QWidget {
public:
    MiddleCutLabel(QString text, QFont font, QColor color, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), color_(color) {
        setFont(font);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setAccessibleName(text_);
    }
    // Cut anew at each paint from the current width, so a resize needs no extra step and text_
    // stays whole.
    QString shown() const { return middleCutText(text_, QFontMetricsF(font()), width()); }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color_);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, shown());
    }

private:
    QString text_;
    QColor color_;
};

QString hex(const QColor& c) { return colorToHex(c); }

}  // namespace

// Searches for the number of characters to keep, then splits it over both ends: with 5 kept of
// "138****5678", the start gets (5 + 1) / 2 = 3 and the end 2, giving "13878". If not even one
// character fits, the result is empty.
QString middleCutText(const QString& text, const QFontMetricsF& metrics, double width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    // Grow the kept characters (start gets the extra one) while the join still fits.
    int keep = 0;
    for (int n = 1; n < text.size(); ++n) {
        const int head = (n + 1) / 2;
        const QString cut = text.left(head) + text.right(n - head);
        if (metrics.horizontalAdvance(cut) > width) break;
        keep = n;
    }
    const int head = (keep + 1) / 2;
    return text.left(head) + text.right(keep - head);
}

SettingsItem::SettingsItem(SettingsItemParams params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (params_.rowSemanticIdentifier) {
        setObjectName(*params_.rowSemanticIdentifier);
        setAccessibleName(*params_.rowSemanticIdentifier);
    }
    build();
    if (params_.isLoading) {
        loadingContext_ = new QObject(this);
        // The reported value is ignored because build() reads the flag again through loading().
        params_.isLoading->listen(loadingContext_, [this](const bool&) { build(); });
    }
}

SettingsItem::~SettingsItem() = default;

// An absent or empty text is not masked; "138****5678" is. buildMasked() dereferences actionText
// without a check and relies on this test.
bool SettingsItem::masked() const {
    return params_.actionText && !params_.actionText->isEmpty() && params_.actionText->contains(QLatin1Char('*'));
}

void SettingsItem::build() {
    // Hiding the old content frees its place in the layout at once, while deleteLater() puts off
    // its destruction. That matters when a tap callback changes the loading flag: the rebuild can
    // then run inside the old row's own mouse handler.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = masked() ? buildMasked() : buildDesignRow();
    layout()->addWidget(content_);
}

QWidget* SettingsItem::buildMasked() {
    const bool tappable = static_cast<bool>(params_.onActionPressed);
    auto* row = new MaskedRow(params_.showDivider, params_.onActionPressed, this);
    if (params_.actionTapSemanticIdentifier) row->setObjectName(*params_.actionTapSemanticIdentifier);
    auto* line = new QHBoxLayout(row);
    // The bottom pixel row is the divider's: the texts above would paint over it.
    line->setContentsMargins(0, 0, 0, params_.showDivider ? 1 : 0);
    line->setSpacing(8);

    QFont labelFont = font();
    labelFont.setPixelSize(14);
    labelFont.setWeight(QFont::Normal);
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(labelFont);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(hex(kLabelColor)));
    // The floor of 48 keeps the bounds of both clamps in order, since std::clamp needs low <=
    // high. At width 320 the cap is 216, so a label text 100 wide gets 132 and one 300 wide gets
    // 216 and is elided; at width 120 the cap is 48, not 16.
    const double available = std::max(48, width() > 0 ? width() : 320);
    const double cap = std::clamp(available - 104, 48.0, available);
    const double want = QFontMetricsF(labelFont).horizontalAdvance(params_.label) + 32;
    label->setFixedWidth(int(std::clamp(want, 48.0, cap)));
    label->setText(QFontMetricsF(labelFont).elidedText(params_.label, Qt::ElideRight, label->width()));
    line->addWidget(label);

    const SettingsItemActionStyle style = params_.actionTextStyle.value_or(SettingsItemActionStyle{});
    const QColor color = style.color.value_or(kDefaultActionColor);
    if (loading()) {
        line->addStretch(1);
        auto* spinner = new LoadingWidget(14, 0, row);
        spinner->setFixedSize(14, 14);
        line->addWidget(spinner);
        return row;
    }
    QFont actionFont = font();
    // A fractional size is cut, not rounded: 14.6 gives 14 px.
    actionFont.setPixelSize(int(style.fontSize.value_or(14)));
    actionFont.setWeight(QFont::Weight(style.weight.value_or(400)));
    auto* action = new MiddleCutLabel(*params_.actionText, actionFont, color, row);
    if (params_.actionSemanticIdentifier) action->setObjectName(*params_.actionSemanticIdentifier);
    line->addWidget(action, 1);
    if (tappable) {
        auto* arrow = new CommonIconAsset(QStringLiteral("manager_arrow_right.png"), 14, 14, color, row);
        arrow->setObjectName(QStringLiteral("settings-item-arrow"));
        line->addSpacing(-4);
        // One pixel lower than the text's centre line.
        line->addWidget(arrow, 0, Qt::AlignVCenter);
        arrow->setContentsMargins(0, 1, 0, 0);
    }
    return row;
}

// Changes copies of the variant's maps and hands the result to the vexa row. Without an action
// text no arrow is asked for, even when a tap callback is set.
QWidget* SettingsItem::buildDesignRow() {
    const bool hasAction = params_.actionText && !params_.actionText->isEmpty();
    const bool arrow = hasAction && static_cast<bool>(params_.onActionPressed);
    vexa::VariantConfig variant = vexa::settings_item_variants::getVexaVariant(QStringLiteral("default-settings-item"));
    QList<QVariantMap> items = variant.item();
    QVariantMap itemStyle = items.isEmpty() ? QVariantMap() : items.first();
    itemStyle.insert(QStringLiteral("gap"), 4);
    const std::optional<QColor> color =
        params_.actionTextStyle ? params_.actionTextStyle->color : std::optional<QColor>();
    itemStyle.insert(QStringLiteral("arrowColor"), color ? hex(*color) : QStringLiteral("#909399"));
    // Set only for a chosen colour; otherwise the variant's own text colour entry stands.
    if (color) itemStyle.insert(QStringLiteral("textColor"), hex(*color));
    if (params_.actionTextStyle && params_.actionTextStyle->fontSize)
        itemStyle.insert(QStringLiteral("textFontSize"),
                         QString::number(*params_.actionTextStyle->fontSize) + QStringLiteral("px"));
    // itemStyle is a copy, so it has to be put back; a variant with no items gets it as its first.
    if (items.isEmpty()) items.append(itemStyle);
    else items.first() = itemStyle;
    QVariantMap appearance = variant.appearance();
    appearance.insert(QStringLiteral("dividerColor"), QStringLiteral("#E5E5E5"));
    variant = variant.copyWith(std::nullopt, appearance, std::nullopt, items);

    // The loading value is a snapshot; a later change reaches the screen through build(), which
    // replaces this widget.
    QVariantMap props{
        {QStringLiteral("label"), params_.label},
        {QStringLiteral("actionText"), params_.actionText.value_or(QString())},
        {QStringLiteral("trailingType"), arrow ? QStringLiteral("arrow") : QStringLiteral("text")},
        {QStringLiteral("showActionArrow"), arrow},
        {QStringLiteral("arrowAsset"), QStringLiteral("packages/shared/assets/icons/manager_arrow_right.png")},
        {QStringLiteral("showDivider"), params_.showDivider},
        {QStringLiteral("loading"), loading()},
    };
    if (params_.actionSemanticIdentifier)
        props.insert(QStringLiteral("actionSemanticIdentifier"), *params_.actionSemanticIdentifier);
    if (params_.actionTapSemanticIdentifier)
        props.insert(QStringLiteral("trailingTapSemanticIdentifier"), *params_.actionTapSemanticIdentifier);
    return new vexa::MSettingsItemVexa(variant, props, params_.onActionPressed, params_.onActionPressed, this);
}

// The top alignment keeps the rows packed when the column is taller than they are. Each row stores
// its own copy of its params, but the loading flag behind the pointer stays shared.
PersonalCenter::PersonalCenter(const QList<SettingsItemParams>& rows, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    for (const SettingsItemParams& row : rows) column->addWidget(new SettingsItem(row, this));
}

}  // namespace doro
