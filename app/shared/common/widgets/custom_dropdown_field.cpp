/*
 * Puts the app's select field on top of the design system's dropdown and draws its menu rows, each
 * ending in an animated selection circle. A call to apply() stores the new settings, rebuilds the
 * rows if the items or the value changed, then hands the field a fresh configuration. The field
 * answers through callbacks that name an item by its index written as text. They reach the
 * caller's handlers and keep menuOpen_ current, which decides whether marks animate and whether
 * changed items close and reopen the menu. Rows are made anew, so the state a mark animates from
 * lives in shownMarks_.
 */
#include "shared/common/widgets/custom_dropdown_field.h"

#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_route.h"

#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"
#include "vexa_export/components/m_dropdown_field/variants.h"
#include "vexa_export/theme/vexa_semantic_theme.h"
#include "vexa_export/theme/vexa_theme.h"

#include "kit/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace doro {
namespace {

// Copies the stock variant's maps and inserts the app's values over them: a key named here
// replaces the stock one, and a key left out keeps its stock value.
vexa::VariantConfig fieldVariant(bool hintAsValue) {
    const vexa::VariantConfig base = vexa::dropdown_field_variants::getVexaVariant();
    QVariantMap layout = base.layout();
    const QVariantMap layoutOverrides{
        {QStringLiteral("width"), QStringLiteral("100%")},
        {QStringLiteral("height"), 44},
        {QStringLiteral("hintPadding"), QStringLiteral("spacing.semantic.alias.s spacing.semantic.alias.m")},
        {QStringLiteral("fieldContentAlign"), QStringLiteral("start")},
        {QStringLiteral("textLineHeight"), 1.0},
        {QStringLiteral("iconSize"), 16},
        {QStringLiteral("iconGap"), QStringLiteral("spacing.semantic.alias.xs")},
        {QStringLiteral("titleGap"), QStringLiteral("spacing.semantic.alias.s")},
        {QStringLiteral("menuBorderRadius"),
         QStringLiteral("radius.semantic.alias.none radius.semantic.alias.none radius.semantic.alias.medium "
                        "radius.semantic.alias.medium")},
        {QStringLiteral("menuOffsetY"), 0},
        {QStringLiteral("menuMaxHeight"), 260},
        {QStringLiteral("itemHeight"), 38},
        {QStringLiteral("itemContentAlign"), QStringLiteral("center")},
        {QStringLiteral("menuPadding"), QStringLiteral("spacing.semantic.alias.m 0 spacing.semantic.alias.m 0")},
        {QStringLiteral("menuElevation"), 24},
        {QStringLiteral("menuBorderWidth"), 0},
        {QStringLiteral("menuShadowSpreadRadius"), 0},
        {QStringLiteral("itemPadding"), QStringLiteral("0 spacing.semantic.alias.m")}};
    for (auto it = layoutOverrides.begin(); it != layoutOverrides.end(); ++it) layout.insert(it.key(), it.value());
    QVariantMap appearance = base.appearance();
    QVariantMap appearanceOverrides{
        {QStringLiteral("borderColor"), QStringLiteral("#00000000")},
        {QStringLiteral("placeholderColor"), QStringLiteral("color.semantic.type_fg.disabled")},
        {QStringLiteral("iconColor"), QStringLiteral("color.semantic.type_fg.brand")},
        {QStringLiteral("titleTextColor"), QStringLiteral("color.semantic.type_fg.auxiliary")},
        {QStringLiteral("selectedValueColor"), QStringLiteral("color.semantic.type_fg.default")},
        {QStringLiteral("menuBackgroundColor"), QStringLiteral("color.semantic.type_bg.secondary")},
        {QStringLiteral("menuBorderColor"), QStringLiteral("color.semantic.type_border_color.transparent")},
        {QStringLiteral("menuShadowColor"), QStringLiteral("#00091F0D")},
        {QStringLiteral("itemTextColor"), QStringLiteral("color.semantic.type_fg.default")},
        {QStringLiteral("selectedItemTextColor"), QStringLiteral("color.semantic.type_fg.default")},
        {QStringLiteral("selectedItemBackgroundColor"), QStringLiteral("transparent")},
        {QStringLiteral("itemOverlayColor"), QStringLiteral("#1F000000")}};
    // With hintAsValue the hint takes the same colour token as selectedValueColor, so it reads
    // like a chosen value; otherwise the stock hint colour stays.
    if (hintAsValue)
        appearanceOverrides.insert(QStringLiteral("hintTextColor"), QStringLiteral("color.semantic.type_fg.default"));
    for (auto it = appearanceOverrides.begin(); it != appearanceOverrides.end(); ++it)
        appearance.insert(it.key(), it.value());
    return base.copyWith(layout, appearance);
}

}  // namespace

DropdownSelectionMark::DropdownSelectionMark(State from, State to, QWidget* parent)
    : QWidget(parent), from_(from), to_(to), startMs_(kit::Clock::instance().nowMs()) {
    setObjectName(to_.selected ? QStringLiteral("custom.dropdown.mark.selected")
                               : QStringLiteral("custom.dropdown.mark"));
    setFixedSize(20, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing to animate: the end state shows from the first paint and timer_ stays null, which is
    // fine because tick() runs from that timer alone.
    if (from_.color == to_.color && from_.selected == to_.selected) {
        progress_ = 1.0;
        return;
    }
    timer_ = new kit::Timer(this);
    // Single shot, so tick() has to start it again for each further frame and the animation ends
    // by simply not doing so.
    timer_->setSingleShot(true);
    connect(timer_, &kit::Timer::timeout, this, &DropdownSelectionMark::tick);
    timer_->start(16);
}

QColor DropdownSelectionMark::shownColor() const {
    // Linear blend per channel, rounded to the nearest integer: red going from 22 to 229 at
    // progress 0.5 gives 125.5, shown as 126.
    const auto mix = [this](int a, int b) { return int(std::lround(a + (b - a) * progress_)); };
    return QColor(mix(from_.color.red(), to_.color.red()), mix(from_.color.green(), to_.color.green()),
                  mix(from_.color.blue(), to_.color.blue()), mix(from_.color.alpha(), to_.color.alpha()));
}

// Shares progress_ with the colour, so both arrive together. A mark losing its selection is at 1 +
// (0 - 1) * 0.25 = 0.75 after 30 of the 120 ms.
double DropdownSelectionMark::dotScale() const {
    const double a = from_.selected ? 1.0 : 0.0;
    const double b = to_.selected ? 1.0 : 0.0;
    return a + (b - a) * progress_;
}

void DropdownSelectionMark::tick() {
    const qint64 elapsed = kit::Clock::instance().nowMs() - startMs_;
    // Progress comes from the clock and not from a count of ticks, so late ticks skip ahead
    // instead of stretching the animation; the clamp stops an overdue tick from passing the end
    // state.
    progress_ = std::clamp(double(elapsed) / double(kAnimationMs), 0.0, 1.0);
    update();
    // The last wait is cut to the time left: at 112 ms it is 8 ms, not 16. Below full progress the
    // remainder is always positive.
    if (progress_ < 1.0) timer_->start(std::min<qint64>(16, kAnimationMs - elapsed));
}

void DropdownSelectionMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = shownColor();
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1 px outline, which is centred on the path, inside the 20 px
    // widget.
    p.drawEllipse(QRectF(0.5, 0.5, 19, 19));
    // The dot grows from the centre (10, 10); at full scale it covers 5.5 to 14.5 on both axes.
    const double dot = 9 * dotScale();
    if (dot > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(10 - dot / 2, 10 - dot / 2, dot, dot));
    }
}

// Hashes 5 (enabled) and 9 (disabled) give "5_true|9_false". Order counts, so moving an item
// changes the signature; labels and row content are not part of it, so a change in those alone
// does not count as an item change.
QString dropdownItemsSignature(const QList<std::pair<size_t, bool>>& parts) {
    QStringList out;
    out.reserve(parts.size());
    for (const auto& [hash, enabled] : parts)
        out.append(QString::number(quint64(hash)) + (enabled ? QStringLiteral("_true") : QStringLiteral("_false")));
    return out.join(QLatin1Char('|'));
}

CustomDropdownFieldCore::CustomDropdownFieldCore(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("custom.dropdown.field"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both arrows are made once and reused by each configuration. They are children outside the
    // layout, so without hide() they would appear in the widget's corner along with it.
    arrowDown_ = new CommonIconAsset(
        QStringLiteral("arrow_down.png"), 20, 20,
        tokenColor(QStringLiteral("color.semantic.type_border_color.default"), QColor(0xC0, 0xC4, 0xCC)), this);
    arrowDown_->setObjectName(QStringLiteral("custom.dropdown.arrow.down"));
    arrowUp_ = new CommonIconAsset(QStringLiteral("arrow_up.png"), 20, 20,
                                   vexa::VexaTheme::colorBorder().defaultValue(), this);
    arrowUp_->setObjectName(QStringLiteral("custom.dropdown.arrow.up"));
    arrowDown_->hide();
    arrowUp_->hide();
}

CustomDropdownFieldCore::~CustomDropdownFieldCore() = default;

// Rows must be settled before config() runs, since it reads rows_ and selected_. The settings are
// replaced on each call, even when the rows are kept.
void CustomDropdownFieldCore::apply(Settings settings, const QString& signature, bool valueChanged, bool first,
                                    const std::function<QList<Row>(int& selected)>& rows) {
    settings_ = std::move(settings);
    const bool itemsChanged = signature != signature_;
    // `first` is needed for a field that starts with no items and no value: its signature equals
    // the initial empty one and the value has not changed, yet the rows still have to be built
    // once.
    if (first || itemsChanged || valueChanged) {
        rows_ = rows(selected_);
        signature_ = signature;
        ++rebuilds_;
        // Only changed items reopen the menu; a new value alone does not. The work is queued, so
        // the field already has the new configuration when it runs.
        if (!first && itemsChanged && menuOpen_) reopenAfterItemChange();
    }
    if (!field_) {
        field_ = new vexa::MDropdownField(config(), this);
        layout()->addWidget(field_);
    } else {
        field_->setConfiguration(config());
    }
}

vexa::MDropdownFieldConfig CustomDropdownFieldCore::config() const {
    vexa::MDropdownFieldConfig c;
    c.variant = fieldVariant(settings_.hintAsValue);
    auto options = std::make_shared<QList<vexa::MDropdownOption>>();
    // The key is the item's position, so items with equal labels stay distinct and the typed value
    // never has to be turned into text.
    for (int i = 0; i < rows_.size(); ++i) {
        vexa::MDropdownOption o;
        o.label = rows_[i].label;
        o.value = QString::number(i);
        if (!rows_[i].enabled) o.itemState = QStringLiteral("disabled");
        options->append(o);
    }
    c.options = std::move(options);
    c.value = selected_ >= 0 ? QString::number(selected_) : QString();
    c.title = settings_.title;
    c.hintText = settings_.hintText;
    c.hintChildText = QString();
    c.iconAsset =
        settings_.iconName.isEmpty() ? QString() : QStringLiteral("package:shared/assets/icons/") + settings_.iconName;
    c.hasNetwork = settings_.enabled;
    // A field without a change handler counts as disabled even if `enabled` is set. It still gets
    // the arrows below, but neither of the two callbacks.
    const bool disabled = !(settings_.enabled && settings_.hasOnChanged);
    c.disabled = disabled;
    c.theme = vexa::vexaTheme();
    if (settings_.enabled) {
        c.customArrowIcon = arrowDown_;
        c.customOpenArrowIcon = arrowUp_;
    }
    // The configuration is handed to the field, so its callbacks hold guarded pointers and do
    // nothing once this widget is gone.
    QPointer<const CustomDropdownFieldCore> self = this;
    c.menuItemBuilder = [self](const vexa::MDropdownOption& option, bool selected) -> QWidget* {
        return self ? self->buildRow(option, selected) : nullptr;
    };
    if (!disabled) {
        // The const_cast is needed because config() is const while the menu callback changes
        // state; apply(), which calls it, works on a non-const object.
        QPointer<CustomDropdownFieldCore> me = const_cast<CustomDropdownFieldCore*>(this);
        c.onChanged = [me](const QString& key) {
            if (!me || !me->settings_.onChosen) return;
            bool ok = false;
            const int index = key.toInt(&ok);
            // A key that is no number or lies outside the rows is reported as none: with three
            // rows "2" gives 2, while "3" gives none.
            me->settings_.onChosen(ok && index >= 0 && index < me->rows_.size() ? std::optional<int>(index)
                                                                                : std::nullopt);
        };
        c.onMenuStateChange = [me](bool open) {
            if (me) me->onMenuState(open);
        };
    }
    return c;
}

QWidget* CustomDropdownFieldCore::buildRow(const vexa::MDropdownOption& option, bool selected) const {
    bool ok = false;
    const int index = option.value.toInt(&ok);
    // An unknown key still yields a widget, of zero size, so the caller gets no null from this
    // branch.
    if (!ok || index < 0 || index >= rows_.size()) {
        auto* empty = new QWidget;
        empty->setFixedSize(0, 0);
        return empty;
    }
    const Row& r = rows_[index];
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("custom.dropdown.row.%1").arg(index));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* child = r.child ? r.child() : nullptr;
    if (!child) {
        auto* label = new QLabel(r.label);
        // Plain text keeps a label containing markup characters from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        child = label;
    }
    child->setParent(row);
    // Taps pass through the content to the row beneath, so a custom child cannot swallow the
    // choice.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(child, 1, Qt::AlignVCenter);
    layout->addSpacing(8);
    // The design system leaves a disabled option unselected whatever the value: the mark follows
    // the value itself.
    const DropdownSelectionMark::State target{
        r.enabled ? tokenColor(QStringLiteral("color.semantic.type_bg.brand"), QColor(0x16, 0x77, 0xFF))
                  : tokenColor(QStringLiteral("color.semantic.type_border_color.assist"), QColor(0xE5, 0xE6, 0xEB)),
        selected || index == selected_};
    // A row of an open menu moves from what it showed; a menu that opens shows its state at once.
    const DropdownSelectionMark::State from = menuOpen_ ? shownMarks_.value(index, target) : target;
    // Remembered for the next build of this row: if the value moves from row 1 to row 2 while the
    // menu is open, row 1 starts with its dot and loses it, and row 2 does the reverse.
    shownMarks_.insert(index, target);
    layout->addWidget(new DropdownSelectionMark(from, target, row), 0, Qt::AlignVCenter);
    return row;
}

void CustomDropdownFieldCore::onMenuState(bool open) {
    if (open != menuOpen_) menuOpen_ = open;
    // Forgotten on close, so that the next opening does not animate from the state of an earlier
    // menu.
    if (!open) shownMarks_.clear();
    // Called last, so the caller's handler already finds isMenuOpen() up to date.
    if (settings_.onMenuStateChange) settings_.onMenuStateChange(open);
}

void CustomDropdownFieldCore::reopenAfterItemChange() {
    QPointer<CustomDropdownFieldCore> self = this;
    // After the current frame: close, wait, open again.
    QTimer::singleShot(0, this, [self]() {
        // Checked again because the menu may have closed, or the widget gone, between queuing and
        // running; a menu closed meanwhile is not forced open.
        if (!self || !self->menuOpen_ || !self->field_) return;
        self->field_->closeMenu();
        kit::Timer::singleShot(kReopenDelayMs, self, [self]() {
            if (self && self->field_) self->field_->openMenu();
        });
    });
}

}  // namespace doro
