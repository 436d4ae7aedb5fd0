/*
 * Draws a dropdown menu as a scrolling list of option rows inside a rounded, optionally shadowed
 * box. MDropdown builds one MDropdownRow per shown option and passes it the callbacks; a click on
 * a row calls them with its option. With an onChanged callback the owner decides the selection and
 * supplies it through setConfiguration. Without one, an interactive menu keeps its own copy of the
 * options and marks the tapped one itself. Configuration changes and preview taps both end in
 * rebuildRows, which replaces the rows and recalculates the menu size.
 */
#include "vexa_components/components/m_dropdown/m_dropdown.h"

#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/values.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace vexa {

namespace {

MIcon* fillIcon(const QString& name, double size, const QColor& fill, QWidget* parent) {
    MIconOptions o;
    o.icon = name;
    o.width = size;
    o.height = size;
    o.fill = toFill(fill);
    return new MIcon(MIcon::defaultVariant(), o, {}, parent);
}

// A display-only radio mark.
class RadioMark : public QWidget {
public:
    RadioMark(bool on, QColor color, double scale, QWidget* parent) : QWidget(parent), on_(on), color_(color) {
        setFixedSize(px(18 * scale), px(18 * scale));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = std::min(width(), height());
        // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the ring inside the
        // widget. At size 18 the ring spans 1 to 17 and the inner dot has radius 4.5.
        const QRectF outer(1, 1, d - 2, d - 2);
        p.setPen(QPen(color_, 2));
        p.drawEllipse(outer);
        if (on_) {
            p.setPen(Qt::NoPen);
            p.setBrush(color_);
            p.drawEllipse(outer.center(), d / 4, d / 4);
        }
    }

private:
    bool on_;
    QColor color_;
};

}  // namespace

// Imitates a blur by stacking translucent rounded rectangles from the largest to the smallest, so
// the overlap darkens towards the middle. A blur of 12 gives 6 layers that reach 6, 5, 4, 3, 2 and
// 1 beyond the base, each with 0.9 / 6 of the colour's alpha.
void paintSoftShadow(QPainter& p, const QRectF& rect, double radius, const QColor& color, double blur, double spread,
                     QPointF offset) {
    if (color.alpha() == 0) return;
    const QRectF base = rect.adjusted(-spread, -spread, spread, spread).translated(offset);
    // At least one layer is drawn, which also keeps the divisions by steps valid when blur is
    // zero.
    const int steps = std::max(1, px(blur / 2));
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * i / steps / 2;
        QColor c = color;
        c.setAlphaF(color.alphaF() / steps * 0.9);
        p.setBrush(c);
        p.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    p.restore();
}

MDropdownRow::MDropdownRow(MDropdownOption option, bool selected, const MDropdownStyle& style,
                           std::function<void(const QString&)> valueCallback, DropdownItemSelected onItemSelected,
                           const DropdownItemBuilder& builder, bool interactive, QWidget* parent)
    : QWidget(parent),
      option_(std::move(option)),
      selected_(selected),
      style_(style),
      valueCallback_(std::move(valueCallback)),
      onItemSelected_(std::move(onItemSelected)),
      interactive_(interactive) {
    setObjectName(QStringLiteral("m-dropdown-item-") + option_.value);
    // A row that has no callback and is not interactive ignores clicks too. Its colours depend on
    // resolvedDisabled() alone, so it does not look disabled.
    disabled_ = option_.resolvedDisabled() || (!valueCallback_ && !onItemSelected_ && !interactive_);
    tracksHover_ = !disabled_ && interactive_;
    if (tracksHover_) setAttribute(Qt::WA_Hover);
    if (!disabled_) setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    const QMarginsF& pad = style_.itemPadding;
    row->setContentsMargins(px(pad.left()), px(pad.top()), px(pad.right()), px(pad.bottom()));
    row->setSpacing(0);
    // A builder may return null for an option, which then gets the standard content. A returned
    // widget is reparented, so the row owns it.
    QWidget* custom = builder ? builder(option_, selected_) : nullptr;
    if (custom) {
        custom->setParent(this);
        row->addWidget(custom, 1);
    } else {
        if (style_.showLeadingIcon && option_.icon && !option_.icon->isEmpty()) {
            row->addWidget(fillIcon(*option_.icon, style_.iconSize, style_.iconColor, this), 0, Qt::AlignVCenter);
            row->addSpacing(px(style_.iconGap));
        }
        auto* texts = new QHBoxLayout;
        texts->setSpacing(0);
        auto* label = new ElidedLabel(option_.label.isEmpty() ? QStringLiteral(" ") : option_.label, this);
        label->setObjectName(QStringLiteral("m-dropdown-item-label"));
        label->setFontSpec(style_.fontSize, 400);
        label->setLineHeight(1.5);
        label->setColor(selected_ ? style_.selectedItemTextColor : style_.itemTextColor);
        label->setAlignment(style_.itemTextAlign | Qt::AlignVCenter);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The label takes the spare width, which pushes the secondary label to the end of the row
        // at its own size.
        texts->addWidget(label, 1);
        if (option_.secondaryLabel && !option_.secondaryLabel->isEmpty()) {
            texts->addSpacing(px(style_.secondaryLabelGap));
            auto* second = new ElidedLabel(*option_.secondaryLabel, this);
            second->setObjectName(QStringLiteral("m-dropdown-item-secondary"));
            second->setFontSpec(style_.secondaryLabelFontSize, 400);
            second->setLineHeight(1.5);
            second->setColor(style_.secondaryLabelColor);
            texts->addWidget(second, 0);
        }
        row->addLayout(texts, 1);
        // The trailing icon depends on the selection and takes the place of the radio mark. The
        // radio appears only if the option has no icon for its current selection state.
        const std::optional<QString> trailing =
            selected_ ? option_.selectedTrailingIcon : option_.unselectedTrailingIcon;
        if (trailing && !trailing->isEmpty()) {
            // Disabled is tested first, so a disabled row that is also selected uses the disabled
            // colour.
            const QColor c = option_.resolvedDisabled() ? style_.trailingIconDisabledColor
                             : selected_                ? style_.trailingIconSelectedColor
                                                        : style_.trailingIconColor;
            row->addSpacing(px(style_.trailingIconGap));
            row->addWidget(fillIcon(*trailing, style_.trailingIconSize, c, this), 0, Qt::AlignVCenter);
            trailing_ = *trailing;
        } else if (option_.showRadio) {
            row->addSpacing(px(style_.radioGap));
            row->addWidget(
                new RadioMark(selected_, option_.resolvedDisabled() ? style_.radioDisabledColor : style_.radioColor,
                              style_.radioScale, this),
                0, Qt::AlignVCenter);
            trailing_ = QStringLiteral("radio");
        }
    }
    // With automatic height the layout's size hint decides, so custom content can make the row
    // taller.
    if (!style_.itemHeightAuto) setFixedHeight(std::max(0, px(style_.itemHeight)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Disabled beats selected and selected beats hover, so hovering does not change a selected row.
QColor MDropdownRow::background() const {
    if (option_.resolvedDisabled()) return Qt::transparent;
    if (selected_) return style_.selectedItemBackgroundColor;
    if (interactive_ && hovered_) return style_.itemHoverBackgroundColor;
    return Qt::transparent;
}

void MDropdownRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background());
}

// Acts on release and only inside the row, so dragging off before letting go cancels the click.
void MDropdownRow::mouseReleaseEvent(QMouseEvent* event) {
    if (disabled_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    event->accept();
    QPointer<MDropdownRow> guard(this);
    // A callback may rebuild the list and destroy this row, so the option and both callbacks are
    // copied first and no member is read once the first one has run.
    const MDropdownOption option = option_;
    auto valueCallback = valueCallback_;
    auto onItemSelected = onItemSelected_;
    if (valueCallback) valueCallback(option.value);
    if (onItemSelected) onItemSelected(option);
}

void MDropdownRow::enterEvent(QEnterEvent*) {
    if (!tracksHover_) return;
    hovered_ = true;
    update();
}

void MDropdownRow::leaveEvent(QEvent*) {
    if (!tracksHover_) return;
    hovered_ = false;
    update();
}

// Null options become an empty list, so options_ can always be dereferenced. effectiveItems_ is
// copied from options_, which must therefore be declared before it in the class.
MDropdown::MDropdown(MDropdownVariantConfig variant, MDropdownOptions options, QString value,
                     MDropdownCallbacks callbacks, QVariantMap theme, bool interactive, bool suppressShadow,
                     QWidget* parent)
    : QWidget(parent),
      style_(MDropdownStyle::from(variant, theme)),
      options_(options ? std::move(options) : std::make_shared<const QList<MDropdownOption>>()),
      effectiveItems_(*options_),
      value_(std::move(value)),
      callbacks_(std::move(callbacks)),
      interactive_(interactive),
      suppressShadow_(suppressShadow) {
    setObjectName(QStringLiteral("m-dropdown"));
    if (!suppressShadow_) {
        // Reserves room around the menu for the shadow, with extra below because it is shifted
        // down. An elevation of 12 and a spread of 2 give margins of 14, and 18 at the bottom.
        const int blur = px(style_.menuElevation + style_.menuShadowSpreadRadius);
        shadowMargin_ = QMargins(blur, blur, blur, blur + px(style_.menuElevation / 3));
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(shadowMargin_);
    menu_ = new QWidget(this);
    menu_->setObjectName(QStringLiteral("m-dropdown-menu"));
    outer->addWidget(menu_);
    auto* frame = new QVBoxLayout(menu_);
    const QMarginsF& sp = style_.menuScrollPadding;
    // The border is painted by this widget beneath the menu's children, so its width is added to
    // the padding to keep rows from covering it.
    const int bw = px(style_.menuBorderWidth);
    frame->setContentsMargins(px(sp.left()) + bw, px(sp.top()) + bw, px(sp.right()) + bw, px(sp.bottom()) + bw);
    scroll_ = new QScrollArea(menu_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hiding the scroll bars does not stop the wheel from scrolling a list that exceeds the
    // maximum height.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    // The viewport stays transparent so that the rounded background drawn in paintEvent shows
    // through.
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    frame->addWidget(scroll_);
    rebuildRows();
}

// effectiveItems_ carries the marks left by preview taps, and those must not show when an owner
// controls the selection.
const QList<MDropdownOption>& MDropdown::shownItems() const {
    return callbacks_.onChanged ? *options_ : effectiveItems_;
}

void MDropdown::setConfiguration(MDropdownOptions options, QString value, MDropdownCallbacks callbacks) {
    if (!options) options = std::make_shared<const QList<MDropdownOption>>();
    // Compares the list pointers, not their contents, and must run before the moves below. A new
    // list with equal options counts as a change.
    const bool same = options == options_ && value == value_;
    options_ = std::move(options);
    value_ = std::move(value);
    callbacks_ = std::move(callbacks);
    // Setting the same configuration again keeps the selection made by preview taps; a changed one
    // discards it.
    if (!callbacks_.onChanged && !same) effectiveItems_ = *options_;
    rebuildRows();
}

// Keeps a single selection: the tapped option becomes "selected" and one marked "selected" before
// becomes "unselected". Options with no state of their own stay without one.
void MDropdown::onPreviewItemTap(const QString& value) {
    QList<MDropdownOption> next;
    for (const MDropdownOption& o : effectiveItems_) {
        if (o.value == value) next.append(o.copyWith(QStringLiteral("selected")));
        else if (o.itemState == QLatin1String("selected")) next.append(o.copyWith(QStringLiteral("unselected")));
        else next.append(o);
    }
    effectiveItems_ = next;
    // The tapped row is still running its tap: rebuild after it.
    QMetaObject::invokeMethod(this, &MDropdown::rebuildRows, Qt::QueuedConnection);
}

void MDropdown::rebuildRows() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    // These pointers refer to rows of the old content, so they are dropped before new rows are
    // added.
    rows_.clear();
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("m-dropdown-list"));
    content_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(content_);
    const QMarginsF& mp = style_.menuPadding;
    list_->setContentsMargins(px(mp.left()), px(mp.top()), px(mp.right()), px(mp.bottom()));
    list_->setSpacing(0);
    // Stays empty when there is no onChanged and the menu is not interactive. Rows then react only
    // if onItemSelected is set.
    std::function<void(const QString&)> valueCallback;
    if (callbacks_.onChanged) valueCallback = callbacks_.onChanged;
    else if (interactive_) valueCallback = [this](const QString& v) { onPreviewItemTap(v); };
    for (const MDropdownOption& o : shownItems()) {
        // An option's own state overrides the value comparison, so one marked "unselected" stays
        // unselected even if its value equals value_.
        const bool selected = o.itemState ? *o.itemState == QLatin1String("selected") : o.value == value_;
        auto* row = new MDropdownRow(o, selected, style_, valueCallback, callbacks_.onItemSelected,
                                     callbacks_.menuItemBuilder, interactive_, content_);
        list_->addWidget(row);
        rows_.append(row);
    }
    // The stretch takes up spare height, keeping the rows at the top when the viewport is taller
    // than the list.
    list_->addStretch(0);
    scroll_->setWidget(content_);
    content_->adjustSize();
    const QSize natural = content_->sizeHint();
    const int frameV = menu_->layout()->contentsMargins().top() + menu_->layout()->contentsMargins().bottom();
    const int frameH = menu_->layout()->contentsMargins().left() + menu_->layout()->contentsMargins().right();
    // Fits the content up to the maximum: a list of 400 with a frame of 10 and a maximum of 256
    // gives a 256 high menu that scrolls. A negative maximum counts as zero.
    const int height = std::min(natural.height() + frameV, std::max(0, px(style_.menuMaxHeight)));
    menu_->setFixedHeight(height);
    // A set width is fixed. Otherwise the content's natural width is only a minimum, and the
    // layout may widen the menu.
    if (style_.menuWidth) menu_->setFixedWidth(std::max(0, px(*style_.menuWidth)));
    else menu_->setMinimumWidth(natural.width() + frameH);
    updateGeometry();
}

void MDropdown::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The menu's geometry leaves out the shadow margin, so the box lines up with the rows and the
    // shadow falls in the space around it.
    const QRectF box = QRectF(menu_->geometry());
    const double radius = style_.menuBorderRadius;
    // The shadow goes first so that the menu background covers its inner part.
    if (!suppressShadow_)
        paintSoftShadow(p, box, radius, style_.menuShadowColor, style_.menuElevation, style_.menuShadowSpreadRadius,
                        QPointF(0, style_.menuElevation / 3));
    const double bw = style_.menuBorderWidth;
    QPainterPath path;
    path.addRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), radius, radius);
    p.fillPath(path, style_.menuBackgroundColor);
    if (bw > 0) p.strokePath(path, QPen(style_.menuBorderColor, bw));
}

}  // namespace vexa
