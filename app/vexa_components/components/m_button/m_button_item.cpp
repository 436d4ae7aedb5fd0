/*
 * Draws and runs one button whose whole appearance comes from a style map resolved per interaction
 * state. Mouse, focus and input changes set a few flags, and refresh() then turns those flags into
 * a state style, reads it into look_, rebuilds the icon and asks for a repaint. Two tickers drive
 * repaints over time: one fades the decoration from from_ to look_, the other turns the loading
 * spinner. Sizing reads look_ directly, so it follows the target state at once, while painting
 * goes through shownLook() and may show values in between.
 */
#include "vexa_components/components/m_button/m_button_item.h"

#include "vexa_components/components/m_button/glyphs.h"
#include "vexa_components/vexa/core/picture.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/ticker.h"
#include "vexa_components/vexa/core/values.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>
#include <limits>

namespace vexa {

namespace {

constexpr qint64 kDecorationMs = 120;
constexpr double kSpinnerSize = 14;
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

QColor lerp(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// A missing, empty or "none" width means no border, but a value that is present and does not
// resolve still gives a border 1 wide.
double borderWidthOf(const ThemeResolver& r, const QVariant& v) {
    if (isNone(v)) return 0;
    const QString text = textOf(v);
    if (text.isEmpty() || text == QLatin1String("none")) return 0;
    return r.resolveDimension(v).value_or(1.0);
}

}  // namespace

MButtonLook readButtonLook(const QVariantMap& s, const ThemeResolver& r) {
    MButtonLook l;
    auto v = [&](const char* key) { return s.value(QString::fromLatin1(key)); };
    l.fill = r.resolveColor(v("backgroundColor")).value_or(QColor(255, 255, 255));
    // Without its own colour the border takes the fill, so it blends in yet still takes up room in
    // the layout.
    l.border = r.resolveColor(v("borderColor")).value_or(l.fill);
    l.content = r.resolveColor(v("color")).value_or(QColor(0x30, 0x31, 0x33));
    l.radius = r.resolveDimension(v("borderRadius")).value_or(6.0);
    l.borderWidth = std::max(0.0, borderWidthOf(r, v("borderWidth")));
    l.hPad = r.resolveDimension(v("horizontalPadding")).value_or(16.0);
    l.vPad = r.resolveDimension(v("verticalPadding")).value_or(8.0);
    l.fontSize = r.resolveDimension(v("fontSize")).value_or(14.0);
    // The icon follows the text when no size is given: font size 14 gives an icon of 16.
    l.iconSize = r.resolveDimension(v("iconSize")).value_or(l.fontSize + 2);
    l.iconGap = r.resolveDimension(v("iconGap")).value_or(8.0);
    l.weight = fontWeightBucket(r.resolveDimension(v("fontWeight")));
    const std::optional<double> widthFactor = widthFactorOf(v("width"));
    l.widthFactor = widthFactor ? widthFactor : widthFactorOf(v("itemBoxWidth"));
    // Only "width" can make the button full width; a factor of 1 from "itemBoxWidth" leaves this
    // false and goes through the factor path in layoutSize().
    l.fullWidth = widthFactor && *widthFactor == 1.0;
    l.widthHasOtherFactor = widthFactor && *widthFactor != 1.0;
    // A factor in "width" rules out a fixed width, so boxWidth stays empty and "itemBoxWidth" is
    // not read as a dimension.
    if (!widthFactor) {
        l.boxWidth = readDimension(r, v("width"));
        if (!l.boxWidth) l.boxWidth = readDimension(r, v("itemBoxWidth"));
    }
    l.boxHeight = readDimension(r, v("height"));
    if (!l.boxHeight) l.boxHeight = readDimension(r, v("itemBoxHeight"));
    l.minWidth = std::max(0.0, readDimension(r, v("btnMinWidth")).value_or(0.0));
    l.minHeight = std::max(0.0, readDimension(r, v("btnMinHeight")).value_or(0.0));
    // The flag tells "no maximum" apart from a maximum of 0, because maxWidth is 0 in both cases.
    if (const auto mw = readDimension(r, v("btnMaxWidth"))) {
        l.hasMaxWidth = true;
        l.maxWidth = *mw;
    }
    if (const auto mh = readDimension(r, v("btnMaxHeight"))) {
        l.hasMaxHeight = true;
        l.maxHeight = *mh;
    }
    const QString align = textOf(v("textAlign"));
    l.align = align == QLatin1String("left")    ? Qt::AlignLeft
              : align == QLatin1String("right") ? Qt::AlignRight
                                                : Qt::AlignHCenter;
    return l;
}

MButtonItem::MButtonItem(std::shared_ptr<const ThemeResolver> resolver, MButtonItemInputs inputs, QWidget* parent)
    : QAbstractButton(parent),
      resolver_(std::move(resolver)),
      inputs_(std::move(inputs)),
      decoration_(new Ticker(this)),
      spinner_(new Ticker(this)) {
    setAttribute(Qt::WA_Hover);
    // The pointer's press ends before the tap, so `onTap` sees the button released.
    connect(this, &QAbstractButton::released, this, [this] {
        pointerDown_ = false;
        syncPressed();
    });
    connect(this, &QAbstractButton::clicked, this, &MButtonItem::activate);
    // Moves must arrive with no mouse button held, since mouseMoveEvent() uses them to pick up a
    // hover that enterEvent() skipped.
    setMouseTracking(true);
    connect(decoration_, &Ticker::tick, this, [this] {
        // Stopping before the update makes the last repaint use look_ itself, not a blend.
        if (decoration_->elapsedMs() >= kDecorationMs) decoration_->stop();
        update();
    });
    connect(spinner_, &Ticker::tick, this, qOverload<>(&QWidget::update));
    // The first look appears without a fade, as there is no earlier one to start from.
    refresh(false);
}

MButtonItem::~MButtonItem() = default;

void MButtonItem::setInputs(std::shared_ptr<const ThemeResolver> resolver, MButtonItemInputs inputs) {
    resolver_ = std::move(resolver);
    inputs_ = std::move(inputs);
    refresh(true);
}

// An empty forcedState compares unequal to "disabled", so a button without a forced state depends
// on the two flags alone.
bool MButtonItem::isInteractive() const {
    return !inputs_.disabled && !inputs_.loading && inputs_.forcedState != QLatin1String("disabled");
}

bool MButtonItem::showsFocusRing() const {
    return isInteractive() && (focusHighlight_ || inputs_.forcedState == QLatin1String("focus"));
}

std::optional<QString> MButtonItem::stateKey() const {
    return activeStateKey(
        ButtonInteraction{inputs_.disabled, inputs_.loading, pressed_, hovered_, inputs_.forcedState});
}

QVariantMap MButtonItem::stateStyle() const { return resolveStateStyle(inputs_.style, stateKey(), *resolver_); }

// Blends only colours, radius and border width; padding, font and icon sizes jump to the new state
// at once. For example, 30 ms into the 120 ms fade t is 0.25, so a radius going from 6 to 10 is
// drawn as 7.
MButtonLook MButtonItem::shownLook() const {
    if (!decoration_->isRunning()) return look_;
    const double t = clampSafe(double(decoration_->elapsedMs()) / kDecorationMs, 0.0, 1.0);
    MButtonLook l = look_;
    l.fill = lerp(from_.fill, look_.fill, t);
    l.border = lerp(from_.border, look_.border, t);
    l.content = lerp(from_.content, look_.content, t);
    l.radius = from_.radius + (look_.radius - from_.radius) * t;
    l.borderWidth = from_.borderWidth + (look_.borderWidth - from_.borderWidth) * t;
    return l;
}

// Every change of flags or inputs ends here. It may be entered a second time from within
// setEnabled(), through focusOutEvent(), so the flags must already be up to date when it is
// called.
void MButtonItem::refresh(bool animate) {
    const bool on = isInteractive();
    // Disabling drops the focus (and calls back into refresh): done before the look is read.
    setEnabled(on);
    setCursor(on ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
    // Taken before look_ is replaced, and as drawn now, so a fade interrupted halfway goes on from
    // what is on screen and does not jump.
    const MButtonLook previous = shownLook();
    look_ = readButtonLook(stateStyle(), *resolver_);
    if (animate) {
        from_ = previous;
        decoration_->start();
    }

    setObjectName(inputs_.semanticIdentifier.value_or(QString()));
    setAccessibleName(inputs_.text.trimmed().isEmpty() ? QString() : inputs_.text);
    // A spinner that is already running is left alone, so a refresh caused by other input does not
    // disturb its turn.
    if (inputs_.loading && !spinner_->isRunning()) spinner_->start();
    if (!inputs_.loading && spinner_->isRunning()) spinner_->stop();

    // The icon element: a glyph in the content colour, or an image asset in its own colours.
    iconPixmap_ = QPixmap();
    iconSource_.clear();
    const QString icon = inputs_.icon.value_or(QString());
    if (!icon.trimmed().isEmpty()) {
        static const QStringList ext{QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".webp"),
                                     QStringLiteral(".jpg"), QStringLiteral(".jpeg")};
        const QSizeF size(look_.iconSize, look_.iconSize);
        // A known glyph name wins over an asset path. The glyph is rendered in the target content
        // colour, so it changes at once while the text colour fades.
        if (const auto glyph = iconDataFromName(icon)) {
            // A non-empty iconSource_ is what contentSize() and paintEvent() take to mean "has an
            // icon"; a name that matches neither branch leaves it empty and takes no room.
            iconSource_ = glyphLocation(*glyph);
            iconPixmap_ = renderSvgFile(iconSource_, size, look_.content, devicePixelRatioF());
        } else if (looksLikeAssetPath(icon, ext)) {
            iconSource_ = assetLocation(icon);
            iconPixmap_ = icon.toLower().endsWith(QLatin1String(".svg"))
                              ? renderSvgFile(iconSource_, size, std::nullopt, devicePixelRatioF())
                              : renderRaster(iconSource_, size, std::nullopt, devicePixelRatioF());
            if (iconPixmap_.isNull()) {
                // A missing asset keeps its place.
                iconPixmap_ = QPixmap(QSize(1, 1));
                iconPixmap_.fill(Qt::transparent);
            }
        }
    }
    // Sent on every refresh, even when the size stays the same.
    emit lookChanged();
    update();
}

QFont MButtonItem::textFont() const {
    QFont f = font();
    // Qt does not accept a pixel size of 0 or less, hence the floor of 1.
    f.setPixelSize(std::max(1, int(std::lround(look_.fontSize))));
    f.setWeight(QFont::Weight(look_.weight));
    return f;
}

// The size without padding and border. While loading, the spinner replaces text and icon, so the
// natural size shrinks to 14 by 14. Otherwise an icon of 16, a gap of 8 and text 41.3 wide give
// 65.3, rounded up to 66; with font size 14 the height is the larger of 16 and 17.5.
QSizeF MButtonItem::contentSize() const {
    if (inputs_.loading) return {kSpinnerSize, kSpinnerSize};
    const bool hasText = !inputs_.text.trimmed().isEmpty();
    const bool hasIcon = !iconSource_.isEmpty();
    double w = 0;
    double h = 0;
    if (hasIcon) {
        w += look_.iconSize;
        h = look_.iconSize;
        if (hasText) w += look_.iconGap;
    }
    if (hasText) {
        w += QFontMetricsF(textFont()).horizontalAdvance(inputs_.text);
        h = std::max(h, look_.fontSize * 1.25);
    }
    return {std::ceil(w), h};
}

// Content 66 wide with padding 16 and border 1 has a natural width of 66 + 2 * 17 = 100. An
// infinite offer cannot be filled or multiplied by a factor, so those cases fall back to the
// natural width.
QSizeF MButtonItem::layoutSize(double offered, bool tight, double* slotWidth) const {
    const QSizeF content = contentSize();
    const double inset = look_.borderWidth;
    const double naturalW = content.width() + 2 * (look_.hPad + inset);
    const double naturalH = content.height() + 2 * (look_.vPad + inset);
    const bool finite = std::isfinite(offered);
    const bool frame = look_.widthFactor && !look_.fullWidth;
    const double maxW = look_.hasMaxWidth ? look_.maxWidth : kUnbounded;
    double w;
    if (tight && finite) {
        // The slot keeps the full offer even if the button fills only part of it: factor 0.5 of
        // 200 gives a button of 100 in a slot of 200. The minimum and maximum widths are not
        // applied here.
        w = frame ? *look_.widthFactor * offered : offered;
        if (slotWidth) *slotWidth = offered;
    } else {
        if (frame) w = finite ? *look_.widthFactor * offered : naturalW;
        else if (look_.fullWidth) w = finite ? offered : naturalW;
        else w = look_.boxWidth.value_or(naturalW);
        w = clampSafe(w, look_.minWidth, maxW);
        // The offer is applied last and so beats the minimum: with a minimum of 80 and an offer of
        // 60 the result is 60.
        if (finite) w = std::min(w, offered);
        if (slotWidth) *slotWidth = w;
    }
    const double maxH = look_.hasMaxHeight ? look_.maxHeight : kUnbounded;
    const double h = clampSafe(look_.boxHeight.value_or(naturalH), look_.minHeight, maxH);
    return {std::max(0.0, w), std::max(0.0, h)};
}

void MButtonItem::activate() {
    if (!isInteractive() || !inputs_.onTap) return;
    // The callback may replace inputs_ or delete this button, so a local copy is called and no
    // member is touched afterwards.
    const auto tap = inputs_.onTap;
    tap();
}

void MButtonItem::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    // Leaving ends the pointer's press for display: coming back with the mouse button still held
    // does not show the pressed state until a new press.
    if (!hovered) pointerDown_ = false;
    // Updated here directly, so that one refresh covers both the hover and the press.
    pressed_ = pointerDown_ && isDown();
    refresh(true);
}

void MButtonItem::syncPressed() {
    // isDown() is also true while Space is held; pointerDown_ keeps that from showing as pressed.
    const bool pressed = pointerDown_ && isDown();
    if (pressed == pressed_) return;
    pressed_ = pressed;
    refresh(true);
}

void MButtonItem::enterEvent(QEnterEvent* e) {
    if (isInteractive()) setHovered(true);
    QAbstractButton::enterEvent(e);
}

void MButtonItem::leaveEvent(QEvent* e) {
    if (isInteractive()) setHovered(false);
    QAbstractButton::leaveEvent(e);
}

void MButtonItem::mouseMoveEvent(QMouseEvent* e) {
    // enterEvent() ignores a pointer that arrives while the button is disabled or loading. Once it
    // is interactive again, the first move inside sets the hover.
    if (isInteractive() && !hovered_ && rect().contains(e->position().toPoint())) setHovered(true);
    QAbstractButton::mouseMoveEvent(e);
    // The base class updates the down state during the move, so this has to come after it.
    syncPressed();
}

void MButtonItem::mousePressEvent(QMouseEvent* e) {
    // An ignored press goes on to the parent widget.
    if (!isInteractive()) return e->ignore();
    if (e->button() == Qt::LeftButton) pointerDown_ = true;
    QAbstractButton::mousePressEvent(e);
    syncPressed();
}

void MButtonItem::mouseReleaseEvent(QMouseEvent* e) {
    QPointer<MButtonItem> self(this);
    QAbstractButton::mouseReleaseEvent(e);  // a tap may close what holds this button
    if (!self) return;
    // The released signal usually clears this already; this also covers a release for which the
    // base class emits no signal.
    if (e->button() == Qt::LeftButton) pointerDown_ = false;
    syncPressed();
}

void MButtonItem::keyPressEvent(QKeyEvent* e) {
    // Space and Select are the button's own; Return and Enter activate too.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && isInteractive() && (focused_ || hasFocus())) {
        e->accept();
        // click() emits the same signals as a mouse click, so the tap still goes through
        // activate(). The tap may delete this button, so nothing follows.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void MButtonItem::focusInEvent(QFocusEvent* e) {
    if (isInteractive()) {
        focused_ = true;
        // Only focus from the keyboard gets the highlight; focus set from code with another reason
        // sets focused_ alone.
        focusHighlight_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                          e->reason() == Qt::ShortcutFocusReason;
        refresh(true);
    }
    QAbstractButton::focusInEvent(e);
}

void MButtonItem::focusOutEvent(QFocusEvent* e) {
    // Tests the flags and not isInteractive(), because focus is also lost by being disabled, when
    // isInteractive() is already false.
    if (focused_ || focusHighlight_) {
        focused_ = false;
        focusHighlight_ = false;
        refresh(true);
    }
    QAbstractButton::focusOutEvent(e);
}

void MButtonItem::paintEvent(QPaintEvent*) {
    const MButtonLook l = shownLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // Limits the radius to half the shorter side: a box of 100 by 40 never gets more than 20.
    const double radius = clampSafe(l.radius, 0.0, std::min(box.width(), box.height()) / 2);
    QPainterPath outer;
    outer.addRoundedRect(box, radius, radius);
    p.fillPath(outer, l.fill);
    if (l.borderWidth > 0) {
        const double bw = std::min(l.borderWidth, std::min(box.width(), box.height()) / 2);
        QPainterPath inner;
        const QRectF in = box.adjusted(bw, bw, -bw, -bw);
        // Taking the border width off the radius keeps the ring equally thick around the corners.
        const double r2 = std::max(0.0, radius - bw);
        inner.addRoundedRect(in, r2, r2);
        p.fillPath(outer.subtracted(inner), l.border);
    }

    const double inset = l.borderWidth;
    const QRectF area = box.adjusted(l.hPad + inset, l.vPad + inset, -(l.hPad + inset), -(l.vPad + inset));
    if (inputs_.loading) {
        const QRectF spin(area.center() - QPointF(kSpinnerSize / 2, kSpinnerSize / 2),
                          QSizeF(kSpinnerSize, kSpinnerSize));
        QPen pen(l.content, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const qint64 ms = spinner_->elapsedMs();
        // drawArc() counts in sixteenths of a degree, and negative angles run clockwise. One turn
        // takes 1000 ms, so 250 ms gives -1440, a quarter turn.
        const int start = int(-(ms % 1000) * 360 * 16 / 1000);
        // The arc's length swings between 90 and 270 degrees.
        const int span = int((90 + 180 * std::abs(std::sin(ms / 600.0))) * 16);
        // Pulled in by 1, half the pen width, so the stroke stays inside the 14 by 14 square.
        p.drawArc(spin.adjusted(1, 1, -1, -1), start, span);
        return;
    }

    const bool hasText = !inputs_.text.trimmed().isEmpty();
    const bool hasIcon = !iconSource_.isEmpty();
    const QFont f = textFont();
    const QFontMetricsF fm(f);
    const double iconPart = hasIcon ? l.iconSize + (hasText ? l.iconGap : 0) : 0;
    // The icon and gap keep their room and the text gives way: in an area of 68, 24 for the icon
    // part leaves 44, and longer text is cut with an ellipsis.
    const double textAvail = std::max(0.0, area.width() - iconPart);
    const QString shown = hasText ? fm.elidedText(inputs_.text, Qt::ElideRight, textAvail) : QString();
    const double textW = hasText ? std::min(textAvail, fm.horizontalAdvance(shown)) : 0;
    const double rowW = iconPart + textW;
    double x = area.left();
    // Icon and text are aligned together as one row: a row of 60 in an area of 100 starts 20 in
    // when centred.
    if (l.align == Qt::AlignHCenter) x = area.left() + (area.width() - rowW) / 2;
    else if (l.align == Qt::AlignRight) x = area.right() - rowW;
    if (hasIcon && !iconPixmap_.isNull()) {
        const QRectF iconRect(x, area.center().y() - l.iconSize / 2, l.iconSize, l.iconSize);
        p.drawPixmap(iconRect, iconPixmap_, QRectF(iconPixmap_.rect()));
    }
    if (hasText) {
        p.setFont(f);
        p.setPen(l.content);
        const double lineH = l.fontSize * 1.25;
        // The extra 1 keeps rounding from clipping the last letter.
        const QRectF textRect(x + iconPart, area.center().y() - lineH / 2, textW + 1, lineH);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }
}

}  // namespace vexa
