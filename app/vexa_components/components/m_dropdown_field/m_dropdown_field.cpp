/*
 * Shows a field that opens a dropdown menu in the window's overlay and keeps the chosen value.
 * toggleMenu puts the menu, and where needed a bridge and a copy of the field, into the overlay
 * layer; place positions them and draws the current reveal. The ticker drives onTick, which moves
 * linear_ between 0 and 1, while a timer checks that the menu may stay open. closeMenuAnimated
 * runs the reveal backwards and closeMenu is immediate; both lead to removeOverlay. rebuildBody
 * reads open_, so open_ must change before it runs.
 */
#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"

#include "kit/clock.h"
#include "kit/overlay.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/ticker.h"
#include "vexa_components/vexa/core/transient_surface_controller.h"
#include "vexa_components/vexa/core/values.h"
#include "vexa_components/vexa/core/window_overlay.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vexa {

namespace {

// place calls this on each animation step, so an effect that is already installed is reused. At
// full opacity the effect is removed, and Qt deletes it, so the widget paints directly again.
void setOpacity(QWidget* w, double opacity) {
    if (opacity >= 1) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// The overlay part that holds the menu: paints the shadow of the menu's visible part.
class MenuEntry : public QWidget {
public:
    MenuEntry(const MDropdownFieldStyle& style, QWidget* parent = nullptr) : QWidget(parent), style_(style) {
        setObjectName(QStringLiteral("m-dropdown-field-menu-entry"));
    }
    // Room for the shadow on each side: an elevation of 9 and a spread of 2 give 11. place
    // enlarges the entry by this and moves the menu in by the same amount.
    int margin() const { return px(style_.menuElevation + style_.menuShadowSpreadRadius); }
    void setVisibleRect(const QRectF& r) {
        visible_ = r;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintSoftShadow(p, visible_, style_.radius, style_.menuShadowColor, style_.menuElevation,
                        style_.menuShadowSpreadRadius, QPointF(0, style_.menuElevation / 3));
    }
    // An unaccepted press would go on to the parent widget, where the field's application-wide
    // filter would take it for a press outside the menu and start the close.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    MDropdownFieldStyle style_;
    QRectF visible_;
};

// The bridge between field and menu: lower corners rounded, upper ones square.
class Bridge : public QWidget {
public:
    Bridge(QColor fill, double radius, QWidget* parent = nullptr) : QWidget(parent), fill_(fill), radius_(radius) {
        setObjectName(QStringLiteral("m-dropdown-field-bridge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath path;
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.right(), r.bottom() - radius_);
        // The corner itself is the control point, so the curve leaves the side radius_ above the
        // corner and meets the bottom edge radius_ beside it.
        path.quadTo(r.bottomRight(), QPointF(r.right() - radius_, r.bottom()));
        path.lineTo(r.left() + radius_, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius_));
        path.closeSubpath();
        p.fillPath(path, fill_);
    }

private:
    QColor fill_;
    double radius_;
};

// A still picture of source as it looks now. The field copy needs it because a widget has one
// parent: moving the caller's element into the copy would take it out of the field.
QWidget* snapshotOf(QWidget* source, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(source->grab());
    return label;
}

}  // namespace

MDropdownFieldBody::MDropdownFieldBody(const MDropdownFieldStyle& style, QWidget* parent)
    : QWidget(parent), style_(style) {
    setObjectName(QStringLiteral("m-dropdown-field-body"));
}

void MDropdownFieldBody::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel border on whole pixels: at a width of 100 the outline
    // runs from 0.5 to 99.5, and the pen covers 0 to 1 and 99 to 100.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style_.radius, style_.radius);
    p.fillPath(path, style_.backgroundColor);
    p.strokePath(path, QPen(style_.borderColor, 1));
}

MDropdownField::MDropdownField(MDropdownFieldConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)), value_(config_.value) {
    setObjectName(QStringLiteral("m-dropdown-field"));
    // Here and in setConfiguration a null list becomes an empty one, because selectedOption and
    // toggleMenu dereference options unchecked.
    if (!config_.options) config_.options = std::make_shared<const QList<MDropdownOption>>();
    style_ = MDropdownFieldStyle::from(config_.variant, config_.theme);
    ticker_ = new Ticker(this);
    connect(ticker_, &Ticker::tick, this, &MDropdownField::onTick);
    eligibility_ = new kit::Timer(this);
    eligibility_->setSingleShot(true);
    // Repeats at 16 ms intervals while the menu is open: it lets the menu follow a field that has
    // moved, or removes it at once when opening would no longer be allowed. The pending flag is
    // cleared first, as scheduleEligibilityCheck would otherwise return early and the checks would
    // end.
    connect(eligibility_, &kit::Timer::timeout, this, [this] {
        eligibilityCheckPending_ = false;
        if (!open_) return;
        if (canOpenMenuNow()) {
            place();
            scheduleEligibilityCheck();
        } else {
            closeMenu();
        }
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuildBody();
}

MDropdownField::~MDropdownField() {
    // Disposal: the menu goes without a notification.
    removeOverlay(false, false);
}

void MDropdownField::setConfiguration(MDropdownFieldConfig config) {
    // Compares with the value configured before, not the current one, so a user's pick survives an
    // update that repeats the old value. Configured "a" and picked "b": another "a" keeps "b",
    // while "c" replaces it.
    const bool valueChanged = config.value != config_.value;
    if (valueChanged) value_ = config.value;
    if (!config.options) config.options = std::make_shared<const QList<MDropdownOption>>();
    // The caller's elements of the previous configuration stay the caller's, even when the new one
    // leaves them out: they must not go with the old surface.
    for (QWidget* w : {config_.hintWidget, config_.customIcon, config_.customArrowIcon, config_.customOpenArrowIcon}) {
        if (w && body_ && body_->isAncestorOf(w)) {
            w->hide();
            w->setParent(this);
        }
    }
    config_ = std::move(config);
    style_ = MDropdownFieldStyle::from(config_.variant, config_.theme);
    rebuildBody();
    // An open menu shows the new choice in place.
    if (valueChanged && menu_) menu_->setConfiguration(config_.options, value_, menuCallbacks());
}

MDropdownCallbacks MDropdownField::menuCallbacks() {
    // The menu lives in the overlay, not under the field, so its callback goes through a guarded
    // pointer and does nothing once the field is gone.
    QPointer<MDropdownField> self(this);
    MDropdownCallbacks callbacks;
    callbacks.onChanged = [self](const QString& v) {
        if (self) self->handleSelected(v);
    };
    callbacks.menuItemBuilder = config_.menuItemBuilder;
    return callbacks;
}

// When values repeat, the first match wins; no match gives nullptr. The pointer leads into
// config_.options, so don't keep it across setConfiguration.
const MDropdownOption* MDropdownField::selectedOption() const {
    for (const MDropdownOption& o : *config_.options)
        if (o.value == value_) return &o;
    return nullptr;
}

// Fills the row from left to right: icon, title, value or hint, extra hint text, arrow. open
// selects the arrow and content for the open state, and forCopy puts pictures of the caller's
// elements into the body. The result has no parent yet; rebuildBody or the overlay layer takes it.
MDropdownFieldBody* MDropdownField::buildBody(bool open, bool forCopy) {
    auto* body = new MDropdownFieldBody(style_);
    auto* row = new QHBoxLayout(body);
    const QMarginsF& pad = style_.hintPadding;
    row->setContentsMargins(px(pad.left()), px(pad.top()), px(pad.right()), px(pad.bottom()));
    row->setSpacing(0);
    auto take = [&](QWidget* w) -> QWidget* { return forCopy ? snapshotOf(w, body) : w; };

    if (config_.customIcon) {
        QWidget* icon = take(config_.customIcon);
        icon->setFixedSize(px(style_.iconSize), px(style_.iconSize));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        icon->show();
        body->leading_ = icon;
        row->addSpacing(px(style_.iconGap));
    } else if (!config_.iconAsset.isEmpty()) {
        MIconOptions o;
        o.icon = config_.iconAsset;
        o.width = o.height = style_.iconSize;
        o.fill = toFill(style_.iconColor);
        body->leading_ = new MIcon(MIcon::defaultVariant(), o, {}, body);
        row->addWidget(body->leading_, 0, Qt::AlignVCenter);
        row->addSpacing(px(style_.iconGap));
    }
    if (!config_.title.isEmpty()) {
        auto* title = new ElidedLabel(config_.title, body);
        title->setObjectName(QStringLiteral("m-dropdown-field-title"));
        title->setColor(style_.titleTextColor);
        title->setFontSpec(style_.titleFontSize, 400);
        title->setLineHeight(style_.textLineHeight);
        title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        row->addWidget(title, 0, Qt::AlignVCenter);
        row->addSpacing(px(style_.titleGap));
    }
    const MDropdownOption* selected = selectedOption();
    // An option with an empty label counts as no selection, so the hint appears in its place.
    const bool hasSelection = selected && !selected->label.isEmpty();
    QWidget* content = nullptr;
    // The builder and the hint element serve the closed field. An open one falls through to the
    // text label with the selected label or the hint text.
    if (!open && hasSelection && config_.selectedItemBuilder) content = config_.selectedItemBuilder(*selected);
    else if (!open && !hasSelection && config_.hintWidget) content = take(config_.hintWidget);
    if (content) {
        content->setParent(body);
        content->show();
        row->addWidget(content, 1, Qt::AlignVCenter);
    } else {
        body->content_ = new ElidedLabel(hasSelection ? selected->label : config_.hintText, body);
        body->content_->setObjectName(QStringLiteral("m-dropdown-field-value"));
        body->content_->setColor(hasSelection ? style_.selectedValueColor : style_.hintTextColor);
        body->content_->setFontSpec(style_.placeholderFontSize, 400);
        body->content_->setLineHeight(style_.textLineHeight);
        body->content_->setAlignment(style_.contentAlign | Qt::AlignVCenter);
        row->addWidget(body->content_, 1, Qt::AlignVCenter);
    }
    if (!config_.hintChildText.isEmpty()) {
        row->addSpacing(px(style_.hintGap));
        auto* child = new ElidedLabel(config_.hintChildText, body);
        child->setObjectName(QStringLiteral("m-dropdown-field-hint-child"));
        child->setColor(style_.hintChildTextColor);
        child->setFontSpec(style_.placeholderFontSize, style_.hintChildTextFontWeight.value_or(400));
        child->setLineHeight(style_.textLineHeight);
        row->addWidget(child, style_.hintChildFlex, Qt::AlignVCenter);
    }
    QWidget* arrow = nullptr;
    if (config_.customArrowIcon || config_.customOpenArrowIcon) {
        // An open field prefers the open arrow and a closed one the ordinary arrow; if just one of
        // the two is given, it serves both states.
        QWidget* chosen = open && config_.customOpenArrowIcon ? config_.customOpenArrowIcon
                          : config_.customArrowIcon           ? config_.customArrowIcon
                                                              : config_.customOpenArrowIcon;
        arrow = take(chosen);
        arrow->show();
    } else if (config_.hasNetwork) {
        MIconOptions o;
        o.icon = QStringLiteral("down");
        o.width = o.height = style_.iconSize + 4;
        o.fill = toFill(style_.iconColor);
        arrow = new MIcon(MIcon::defaultVariant(), o, {}, body);
    }
    if (arrow) {
        arrow->setParent(body);
        row->addWidget(arrow, 0, Qt::AlignVCenter);
        body->arrow_ = arrow;
    }
    if (style_.width) body->setFixedWidth(px(*style_.width));
    body->setFixedHeight(px(style_.height));
    return body;
}

// Replaces the field's surface to match config_, style_, value_ and open_, so these must be up to
// date before the call.
void MDropdownField::rebuildBody() {
    // The caller's elements outlive a rebuild: take them back before the old surface goes.
    for (QWidget* w : {config_.hintWidget, config_.customIcon, config_.customArrowIcon, config_.customOpenArrowIcon}) {
        if (w) {
            w->hide();
            w->setParent(this);
        }
    }
    if (body_) {
        body_->hide();
        // A press on the body passes up to the field and can lead here through toggleMenu, so the
        // body has to stay alive until that event is finished.
        body_->deleteLater();
        body_ = nullptr;
    }
    if (config_.customButton) {
        surface_ = config_.customButton;
        // A button that is already a child of the field is not added to the layout a second time.
        if (surface_->parentWidget() != this) layout()->addWidget(surface_);
        surface_->show();
    } else {
        body_ = buildBody(open_, false);
        body_->setParent(this);
        layout()->addWidget(body_);
        body_->show();
        surface_ = body_;
    }
    setOpacity(surface_, surfaceOpacity());
    setCursor(config_.disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// With an overlapping menu the open field turns fully transparent and its copy in the overlay is
// seen instead. Hiding the surface would give up its place in the layout.
double MDropdownField::surfaceOpacity() const {
    if (open_ && config_.menuOverlapsField) return 0;
    if (config_.disabled) return style_.disabledOpacity;
    return 1;
}

double MDropdownField::revealValue() const {
    const QEasingCurve curve(to_ >= from_ ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    return curve.valueForProgress(linear_);
}

void MDropdownField::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) toggleMenu();
}

// Asked before opening and again by the timer while the menu is open, so the caller's canOpenMenu
// runs repeatedly.
bool MDropdownField::canOpenMenuNow() const {
    if (!MTransientSurfaceController::canOpen(this)) return false;
    return !config_.canOpenMenu || config_.canOpenMenu(this);
}

void MDropdownField::openMenu() {
    if (!open_) toggleMenu();
}

// An open menu starts its animated close; a closed one is built and shown. The checks come before
// anything is registered or created, so a refused opening leaves the field's state as it was.
void MDropdownField::toggleMenu() {
    if (config_.disabled || config_.options->isEmpty()) return;
    if (open_) {
        closeMenuAnimated();
        return;
    }
    if (!canOpenMenuNow()) return;
    kit::OverlayLayer* layer = windowOverlay(this);
    if (!layer || !layer->parentWidget()) return;
    layer_ = layer;
    // A field neither shown nor resized still has Qt's default size, which says nothing about its
    // layout. Its width then stays unknown, and the bridge and the copy are left out.
    fieldWidth_.reset();
    if (testAttribute(Qt::WA_WState_Visible) || testAttribute(Qt::WA_Resized)) fieldWidth_ = width();
    menuWidth_ = style_.menuWidth ? style_.menuWidth : fieldWidth_;

    QPointer<MDropdownField> self(this);
    MTransientSurfaceController::registerSurface(SurfaceDismissAction{this, [self] {
                                                                          if (self) self->closeMenu();
                                                                      }});
    const MDropdownCallbacks callbacks = menuCallbacks();
    auto* entry = new MenuEntry(style_);
    menuEntry_ = entry;
    // The menu's own shadow is suppressed because MenuEntry paints one that follows the revealed
    // part.
    menu_ = new MDropdown(MDropdownVariantConfig::fromVariantConfig(config_.variant), config_.options, value_,
                          callbacks, config_.theme, config_.interactive, true, entry);
    // The width is fixed before adjustSize, and both come before place, which reads the menu's
    // size.
    if (menuWidth_) menu_->setFixedWidth(std::max(0, px(*menuWidth_)));
    menu_->adjustSize();
    layer->addEntry(entry);
    if (style_.bridgeHeight() > 0 && fieldWidth_) {
        bridge_ = new Bridge(style_.backgroundColor, style_.radius);
        layer->addEntry(bridge_);
    }
    if (config_.menuOverlapsField && fieldWidth_) {
        // Built before rebuildBody replaces the current body, while the caller's elements can
        // still be pictured as they stand in it.
        auto* copy = buildBody(true, true);
        copy->setObjectName(QStringLiteral("m-dropdown-field-copy"));
        copy->setAttribute(Qt::WA_TransparentForMouseEvents);
        copy_ = copy;
        layer->addEntry(copy);
    }
    // place and scheduleEligibilityCheck do nothing without open_, and rebuildBody uses it to
    // choose the open look.
    open_ = true;
    closing_ = false;
    qApp->installEventFilter(this);
    from_ = linear_ = 0;
    to_ = 1;
    // The ticker has to run before place, which shows the menu in full when no animation is
    // running; the whole menu would flash up before the reveal.
    ticker_->start();
    place();
    scheduleEligibilityCheck();
    rebuildBody();
    // Comes last, when the menu is complete, so no step here follows a callback that closes it
    // again.
    if (config_.onMenuStateChange) config_.onMenuStateChange(true);
}

// Positions the overlay widgets and applies the reveal. It runs on ticks and on timer checks, so
// repeated calls must give the same result. A field that is not visible hides its overlay widgets
// and leaves their geometry alone.
void MDropdownField::place() {
    if (!open_ || !layer_ || !menuEntry_ || !menu_) return;
    QWidget* host = layer_->parentWidget();
    const bool shown = isVisible();
    for (QWidget* w : {menuEntry_.data(), bridge_.data(), copy_.data()})
        if (w) w->setVisible(shown);
    if (!shown) return;
    const QPoint topLeft = host->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    const QRect field(topLeft, size());
    const QSize menuSize = menu_->size();
    const double overlap = config_.menuOverlapsField ? style_.radius : 0;
    // QRect::right is left plus width minus 1, hence the + 1. A field at x 100 with width 200 ends
    // at 300, so a menu 240 wide that grows left starts at 60 plus menuOffsetX.
    const double left = style_.menuGrowsLeft ? field.right() + 1 - menuSize.width() + style_.menuOffsetX
                                             : field.left() + style_.menuOffsetX;
    // The overlap pulls the menu up behind the field copy by the corner radius: a field at y 50,
    // 40 high, with radius 6 and no offset gives 84.
    const double top = field.bottom() + 1 + style_.menuOffsetY - overlap;
    // MenuEntry has no Q_OBJECT, which qobject_cast would need.
    auto* entry = dynamic_cast<MenuEntry*>(menuEntry_.data());
    const int m = entry->margin();
    // The entry extends past the menu by the margin on each side, plus a third of the elevation at
    // the bottom, because the shadow is drawn that much lower.
    entry->setGeometry(px(left) - m, px(top) - m, menuSize.width() + 2 * m,
                       menuSize.height() + 2 * m + px(style_.menuElevation / 3));
    menu_->move(m, m);
    const double t = revealValue();
    const bool animating = ticker_->isRunning();
    // Halfway through opening t is 0.875, so 175 of a 200-pixel menu show. The mask cuts off the
    // rest for painting and for the mouse; mask and opacity effect both go once the ticker has
    // stopped.
    const int visibleHeight = animating ? int(std::ceil(menuSize.height() * t)) : menuSize.height();
    if (animating) menu_->setMask(QRegion(0, 0, menuSize.width(), visibleHeight));
    else menu_->clearMask();
    setOpacity(menu_, animating ? t : 1.0);
    entry->setVisibleRect(QRectF(m, m, menuSize.width(), visibleHeight));
    if (bridge_ && fieldWidth_) {
        // The bridge ends at the field's lower edge: a bridge height of 12 gives h 13, and under a
        // field that ends at y 90 it covers 77 to 90.
        const int h = px(style_.bridgeHeight()) + 1;
        bridge_->setGeometry(field.left(), field.bottom() + 1 - h, px(*fieldWidth_), h);
    }
    if (copy_ && fieldWidth_) copy_->setGeometry(field.left(), field.top(), px(*fieldWidth_), field.height());
    // Bottom to top: the menu, the bridge, the field copy.
    menuEntry_->raise();
    if (bridge_) bridge_->raise();
    if (copy_) copy_->raise();
    if (layer_->isVisible()) layer_->raise();
}

void MDropdownField::onTick() {
    const double span = std::abs(to_ - from_);
    // The time shrinks with the distance, so the pace stays the same: a close that starts at 0.4
    // takes 0.4 of kRevealMs, and halfway through that time linear_ is 0.2.
    const double duration = kRevealMs * span;
    const double progress = duration <= 0 ? 1.0 : std::min(1.0, double(ticker_->elapsedMs()) / duration);
    linear_ = from_ + (to_ - from_) * progress;
    if (progress >= 1) {
        linear_ = to_;
        const bool reversed = to_ < from_;
        // Stopped before the final place call, which then removes the mask and shows the menu in
        // full.
        ticker_->stop();
        if (reversed && closing_) {
            removeOverlay(true, true);
            return;
        }
    }
    place();
}

void MDropdownField::closeMenuAnimated() {
    // A menu that is already closing is left alone. This also covers a press on the field itself:
    // the event filter starts the close before mousePressEvent reaches toggleMenu, so the same
    // press does not open the menu again.
    if (!open_ || closing_) return;
    closing_ = true;
    // Starts from the point the reveal has reached, so a close during the opening does not first
    // jump to fully open.
    from_ = linear_;
    to_ = 0;
    ticker_->start();
    place();
}

void MDropdownField::closeMenu() {
    if (open_) removeOverlay(true, true);
}

// The common end of the closing paths and of the destructor, which turns both flags off so that no
// widgets are built and no callback runs during destruction.
void MDropdownField::removeOverlay(bool notify, bool rebuild) {
    MTransientSurfaceController::unregisterSurface(this);
    const bool wasOpen = open_;
    if (wasOpen) {
        qApp->removeEventFilter(this);
        for (QWidget* w : {menuEntry_.data(), bridge_.data(), copy_.data()}) {
            if (!w) continue;
            if (layer_) layer_->removeEntry(w);
            else w->deleteLater();
        }
        menuEntry_ = nullptr;
        menu_ = nullptr;
        bridge_ = nullptr;
        copy_ = nullptr;
        // The state is reset before rebuildBody, which reads open_, and before the callback, so a
        // handler that opens the menu again finds the field closed.
        open_ = false;
        ticker_->stop();
        linear_ = from_ = to_ = 0;
        eligibility_->stop();
        eligibilityCheckPending_ = false;
        if (rebuild) rebuildBody();
        if (notify && config_.onMenuStateChange) config_.onMenuStateChange(false);
    }
    closing_ = false;
}

void MDropdownField::handleSelected(const QString& value) {
    // The animated close leaves the menu alive while its own callback is running here; onTick
    // removes it later. config_.value keeps the configured value, which setConfiguration needs to
    // tell a new value from a repeated one.
    closeMenuAnimated();
    value_ = value;
    rebuildBody();
    if (config_.onChanged) config_.onChanged(value);
}

void MDropdownField::scheduleEligibilityCheck() {
    // The flag keeps one check waiting at a time, and a closed menu ends the chain.
    if (eligibilityCheckPending_ || !open_) return;
    eligibilityCheckPending_ = true;
    eligibility_->start(16);
}

bool MDropdownField::eventFilter(QObject* watched, QEvent* event) {
    // The barrier: a press outside the menu starts the close and still reaches what it hit.
    if (open_ && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = dynamic_cast<QWidget*>(watched);
        // The menu's widgets sit below menuEntry_, so ancestry tells them apart from the rest;
        // presses in other windows leave the menu open.
        const bool inMenu = menuEntry_ && (w == menuEntry_ || menuEntry_->isAncestorOf(w));
        if (!inMenu && w->window() == window()) closeMenuAnimated();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vexa
