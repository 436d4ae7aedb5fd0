/*
 * Builds and lays out a dialog frame. The constructor takes over the caller's widgets and, when
 * the modal is open, build() resolves theme and variant values into look_ and then creates the
 * box, title, body and footer from it. No layout is installed on the modal itself, so relayout()
 * positions the box by hand after each resize and after a scrolling body asks for a new layout.
 * The modal paints the shadow on its own surface, beneath the box, which paints its own background
 * and border. A closed modal never gets a box, so the geometry and paint methods check for one
 * first.
 */
#include "vexa_components/components/m_modal/m_modal.h"

#include "vexa_components/components/m_button/m_button.h"
#include "vexa_components/components/m_button/modal_footer.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/components/m_modal/variant.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/text_block.h"
#include "vexa_components/vexa/core/values.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>

#include <cmath>
#include <limits>

namespace vexa {
namespace {

// Paints the rounded background and border behind the content. It keeps its own copy of the look,
// so look_ in the modal must be complete before this is constructed; later changes there would not
// reach it.
class ModalBox : public QWidget {
public:
    ModalBox(const MModalLook& look, QWidget* parent) : QWidget(parent), look_(look) {
        setObjectName(QStringLiteral("m-modal-box"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1-pixel stroke inside the widget: at width 100 the path
        // runs from 0.5 to 99.5 and the stroke covers 0 to 100. Without it the outer half of the
        // line would be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look_.radius, look_.radius);
        p.fillPath(path, look_.background);
        p.strokePath(path, QPen(look_.border, 1));
    }

private:
    MModalLook look_;
};

// Paints a line across its top edge, inside its own area. The footer layout in build() adds the
// line's width to the top padding so that the content starts below it.
class FooterBox : public QWidget {
public:
    FooterBox(double borderTop, QColor color, QWidget* parent)
        : QWidget(parent), borderTop_(borderTop), color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (borderTop_ <= 0) return;
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), borderTop_), color_);
    }

private:
    double borderTop_;
    QColor color_;
};

// Anything other than "start" or "center" ends up on the right, including "space-between", since a
// single button set has nothing to be spread against.
Qt::Alignment justifyOf(const QString& text) {
    if (text == QLatin1String("start")) return Qt::AlignLeft;
    if (text == QLatin1String("center")) return Qt::AlignHCenter;
    return Qt::AlignRight;
}

}  // namespace

// With a screen of 1200, "50vw" gives 600; with 800 available, "50%" gives 400. A suffix whose
// number does not parse falls through to the resolver at the end. The result is not limited to the
// available width here; boxWidthFor() does that.
double modalResolveWidth(const ThemeResolver& resolver, const QVariant& value, std::optional<double> available,
                         std::optional<double> screen) {
    if (isNone(value)) return 460;
    const QString text = textOf(value).trimmed();
    if (text.isEmpty() || text == QLatin1String("auto")) return 460;
    if (text.endsWith(QLatin1String("vw"))) {
        bool ok = false;
        const double n = text.chopped(2).trimmed().toDouble(&ok);
        // Without a screen width the available width stands in, and without either 460 does, so
        // "50vw" then gives 230.
        if (ok && std::isfinite(n)) return screen.value_or(available.value_or(460)) * n / 100;
    }
    // A percentage has no meaning without an available width, so in that case the value goes on to
    // the resolver.
    if (text.endsWith(QLatin1Char('%')) && available) {
        bool ok = false;
        const double n = text.chopped(1).trimmed().toDouble(&ok);
        if (ok && std::isfinite(n)) return *available * n / 100;
    }
    return resolver.resolveDimension(value).value_or(460);
}

// Rounds up to the next step: 450 gives 500 and 650 gives 700, while 900 is held at 800. A value
// that yields no integer gives 400.
int modalFontWeight(const QVariant& resolved) {
    std::optional<int> w;
    if (isNumber(resolved)) w = int(std::trunc(resolved.toDouble()));
    else if (const auto n = integerOf(resolved)) w = *n;
    if (!w) return 400;
    if (*w <= 400) return 400;
    if (*w <= 500) return 500;
    if (*w <= 600) return 600;
    if (*w <= 700) return 700;
    return 800;
}

QList<Shadow> modalShadows(const ThemeResolver& resolver, const QVariant& value) {
    if (isNone(value)) {
        if (const auto s = resolver.resolveShadow(QStringLiteral("shadow.semantic.levels.level2"))) return {*s};
        return {Shadow{QColor::fromRgba(0x1A000000), QPointF(0, 12), 24, 0}};
    }
    if (const auto s = resolver.resolveShadow(textOf(value))) return {*s};
    return {};
}

namespace {

// Recursion follows nested layouts only. The layout() of a widget item is null, so a layout
// installed on a child widget, such as the footer's row, is not entered.
void invalidateLayoutTree(QLayout* layout) {
    if (!layout) return;
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i)
        if (QLayoutItem* item = layout->itemAt(i)) {
            item->invalidate();
            invalidateLayoutTree(item->layout());
        }
}

}  // namespace

// With 136 reserved, a space of 500 leaves 364. A space of 150 would leave 14, so the minimum of
// 80 applies, and a space of 50 caps that minimum at 50. The outer min comes last so that the
// minimum cannot exceed the space, and a negative space gives 0.
double modalBodyLimit(double space, double reserved) {
    if (!std::isfinite(space)) return std::numeric_limits<double>::infinity();
    return std::min(std::max(space - reserved, 80.0), std::max(0.0, space));
}

// Reparenting happens before the open check, so the widgets are deleted with the modal even if it
// is closed and never laid out. The open flag is read only here; changing the state takes a new
// modal.
MModal::MModal(MModalVariantConfig variant, MModalInputs inputs, QWidget* parent)
    : QWidget(parent), variant_(std::move(variant)), inputs_(std::move(inputs)) {
    // The caller's widgets are ours from here on.
    for (QWidget* w : inputs_.footerChildren)
        if (w) w->setParent(this);
    for (QWidget* w : {inputs_.bodyChild, inputs_.titleIcon})
        if (w) w->setParent(this);
    // Leaves box_, body_ and scroll_ null, which is what the other methods test for. The widgets
    // are hidden explicitly because Qt would otherwise show them along with their parent.
    if (!inputs_.open) {
        setFixedSize(0, 0);
        for (QWidget* w : inputs_.footerChildren)
            if (w) w->hide();
        for (QWidget* w : {inputs_.bodyChild, inputs_.titleIcon})
            if (w) w->hide();
        return;
    }
    build();
}

// Also decides the fate of the icon: without a title, build() lays out no icon.
bool MModal::hasTitle() const { return inputs_.showTitle && !inputs_.title.trimmed().isEmpty(); }

bool MModal::hasFooter() const {
    return inputs_.showFooter && (!inputs_.footerChildren.isEmpty() || !inputs_.footerLabels.isEmpty());
}

// Runs once, from the constructor. All of look_ is filled first, because the box copies it and the
// widgets below read their sizes from it; a new look value must be resolved before the box is
// created.
void MModal::build() {
    const ThemeResolver r(inputs_.theme);
    const VariantConfig v = variant_;
    const QVariantMap& l = v.layout();
    const QVariantMap& a = v.appearance();
    auto L = [&](const char* k) { return l.value(QString::fromLatin1(k)); };
    auto A = [&](const char* k) { return a.value(QString::fromLatin1(k)); };
    // Kept unresolved, because "vw" and "%" depend on the space at hand and are worked out again
    // at each layout.
    widthValue_ = L("width");
    // A readable contentPadding replaces the horizontal and vertical paddings as a whole; the two
    // sources are not mixed.
    if (const auto pad = edgeInsets(r, A("contentPadding"))) {
        look_.padding = *pad;
    } else {
        const double h = r.resolveDimension(L("horizontalPadding")).value_or(24);
        const double vv = r.resolveDimension(L("verticalPadding")).value_or(24);
        look_.padding = QMarginsF(h, vv, h, vv);
    }
    look_.bodyGap = r.resolveDimension(L("bodyGap")).value_or(16);
    look_.footerMarginTop = r.resolveDimension(A("footerMarginTop")).value_or(16);
    look_.footerContentHeight = r.resolveDimension(A("footerContentHeight")).value_or(40);
    look_.footerGap = r.resolveDimension(L("footerGap")).value_or(8);
    // An unknown word is kept as it is and later behaves like "end".
    look_.footerJustify = isNone(L("footerJustifyContent")) ? QStringLiteral("end") : textOf(L("footerJustifyContent"));
    look_.background = r.resolveColor(A("backgroundColor")).value_or(QColor(Qt::white));
    look_.border = r.resolveColor(A("borderColor")).value_or(QColor(0xFFE4E7EDu));
    look_.radius = r.resolveDimension(A("borderRadius")).value_or(10);
    look_.shadows = modalShadows(r, A("shadow"));
    look_.titleColor = r.resolveColor(A("titleColor")).value_or(QColor(0xFF303133u));
    look_.titleFontSize = r.resolveDimension(A("titleFontSize")).value_or(16);
    {
        // The resolver goes first so that a token can supply the weight. If it fails, the raw
        // value is passed on and may still be read as an integer.
        const auto d = r.resolveDimension(A("titleFontWeight"));
        look_.titleWeight = modalFontWeight(d ? QVariant(*d) : A("titleFontWeight"));
    }
    const QVariantMap item0 = modalItemStyleAt(v, 0);
    // The caller's asset beats the variant's icon, but a blank one counts as absent and lets the
    // variant's icon through.
    for (const QVariant& c : {QVariant(inputs_.iconAsset ? QVariant(*inputs_.iconAsset) : QVariant()), A("icon")}) {
        if (!isNone(c) && !textOf(c).trimmed().isEmpty()) {
            look_.iconAsset = textOf(c).trimmed();
            break;
        }
    }
    // The per-item colour wins over the general one. It stays text rather than a resolved colour,
    // since it is handed to the icon as its fill option.
    for (const QVariant& c : {item0.value(QStringLiteral("iconColor")), A("iconColor")}) {
        if (isNone(c) || (isText(c) && c.toString().trimmed().isEmpty())) continue;
        look_.iconColor = textOf(c);
        break;
    }
    look_.iconSize = r.resolveDimension(item0.value(QStringLiteral("iconSize")))
                         .value_or(r.resolveDimension(L("iconSize")).value_or(20));
    look_.iconGap = r.resolveDimension(L("iconGap")).value_or(8);
    // Item style 0 serves the icon and item style 1 the body text, so the order of the item styles
    // matters.
    const QVariantMap item1 = modalItemStyleAt(v, 1);
    look_.bodyColor = r.resolveColor(item1.value(QStringLiteral("color"))).value_or(QColor(0xFF303133u));
    look_.bodyFontSize = r.resolveDimension(item1.value(QStringLiteral("fontSize"))).value_or(14);
    {
        const QVariant raw = item1.value(QStringLiteral("fontWeight"));
        const auto d = r.resolveDimension(raw);
        look_.bodyWeight = modalFontWeight(d ? QVariant(*d) : raw);
    }
    look_.bodyLineHeight = r.resolveDimension(item1.value(QStringLiteral("lineHeight"))).value_or(1.5);
    const QString align = textOf(item1.value(QStringLiteral("textAlign")));
    look_.bodyAlign = align == QLatin1String("center")  ? Qt::AlignHCenter
                      : align == QLatin1String("right") ? Qt::AlignRight
                                                        : Qt::AlignLeft;
    const auto borderTop = r.resolveDimension(A("footerBorderTopWidth"));
    // Both a positive width and a style other than "none" are needed. Otherwise the width stays 0,
    // the footer paints no line and its padding gains nothing.
    if (borderTop && *borderTop > 0 && textOf(A("footerBorderTopStyle")) != QLatin1String("none")) {
        look_.footerBorderTop = *borderTop;
        look_.footerBorderColor = r.resolveColor(A("footerBorderTopColor")).value_or(QColor(0xFFE4E7EDu));
    }
    look_.footerPadding = QMarginsF(r.resolveDimension(A("footerPaddingInline")).value_or(0),
                                    r.resolveDimension(A("footerPaddingTop")).value_or(0),
                                    r.resolveDimension(A("footerPaddingInline")).value_or(0),
                                    r.resolveDimension(A("footerPaddingBottom")).value_or(0));

    box_ = new ModalBox(look_, this);
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(look_.padding.toMargins());
    // Turns off the style's default spacing, so that the gaps come only from the explicit
    // addSpacing calls.
    column->setSpacing(0);

    // Body content.
    if (inputs_.bodyChild) {
        body_ = inputs_.bodyChild;
    } else {
        auto* text = new TextBlock(inputs_.body);
        text->setStyle(look_.bodyColor, look_.bodyFontSize, look_.bodyWeight, look_.bodyLineHeight, look_.bodyAlign);
        body_ = text;
    }
    // An identifier replaces any object name the body already has. Without one, a name set by the
    // caller is kept and the default fills in only when there is none.
    if (inputs_.bodySemanticIdentifier) {
        body_->setObjectName(*inputs_.bodySemanticIdentifier);
        body_->setAccessibleName(*inputs_.bodySemanticIdentifier);
    } else if (body_->objectName().isEmpty()) {
        body_->setObjectName(QStringLiteral("m-modal-body"));
    }
    QWidget* bodyBlock = body_;
    if (inputs_.scrollable) {
        scroll_ = new QScrollArea;
        scroll_->setObjectName(QStringLiteral("m-modal-body-scroll"));
        scroll_->setFrameShape(QFrame::NoFrame);
        // Makes the body follow the viewport's width, so with the horizontal bar off its content
        // has to fit that width and scrolls only vertically.
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidget(body_);
        // A body whose content changes size (a picture that loads) measures the scroll box again.
        body_->installEventFilter(this);
        scroll_->viewport()->setAutoFillBackground(false);
        // Must come after setWidget(), which switches this property on. With both fills off, the
        // background painted by the box shows through.
        body_->setAutoFillBackground(false);
        bodyBlock = scroll_;
    }

    if (hasTitle()) {
        title_ = new TextBlock(inputs_.title);
        title_->setStyle(look_.titleColor, look_.titleFontSize, look_.titleWeight, 1.5, Qt::AlignLeft);
        title_->setObjectName(inputs_.titleSemanticIdentifier.value_or(QStringLiteral("m-modal-title")));
        auto* titleColumn = new QVBoxLayout;
        titleColumn->setSpacing(0);
        titleColumn->addWidget(title_);
        titleColumn->addSpacing(int(std::lround(look_.bodyGap)));
        titleColumn->addWidget(bodyBlock);
        // A widget from the caller takes precedence over an icon built from the asset name.
        if (inputs_.titleIcon) {
            icon_ = inputs_.titleIcon;
        } else if (look_.iconAsset && !look_.iconAsset->isEmpty()) {
            MIconOptions o;
            o.icon = *look_.iconAsset;
            o.fill = look_.iconColor;
            o.width = look_.iconSize;
            o.height = look_.iconSize;
            icon_ = new MIcon(MIcon::defaultVariant(), o, inputs_.theme);
            icon_->setObjectName(QStringLiteral("m-modal-icon"));
        }
        if (icon_) {
            auto* row = new QHBoxLayout;
            row->setSpacing(0);
            // Top alignment keeps the icon beside the title instead of centring it against the
            // whole text column.
            row->addWidget(icon_, 0, Qt::AlignTop);
            row->addSpacing(int(std::lround(look_.iconGap)));
            // Stretch 1 gives the column all the width the icon leaves, so the body lines up under
            // the title, not under the icon.
            row->addLayout(titleColumn, 1);
            column->addLayout(row);
        } else {
            column->addLayout(titleColumn);
        }
    } else {
        column->addWidget(bodyBlock);
        // The widget is a child of the modal but sits in no layout. Unless hidden, it would appear
        // at the modal's corner as soon as the modal is shown.
        if (inputs_.titleIcon) inputs_.titleIcon->hide();
    }

    if (hasFooter()) {
        column->addSpacing(int(std::lround(look_.footerMarginTop)));
        footer_ = new FooterBox(look_.footerBorderTop, look_.footerBorderColor, box_);
        footer_->setObjectName(QStringLiteral("m-modal-footer"));
        auto* row = new QHBoxLayout(footer_);
        QMarginsF pad = look_.footerPadding;
        // A top padding of 12 with a line of 1 becomes 13, which keeps the buttons clear of the
        // painted line.
        pad.setTop(pad.top() + look_.footerBorderTop);
        row->setContentsMargins(pad.toMargins());
        row->setSpacing(0);
        if (!inputs_.footerChildren.isEmpty()) {
            const QString j = look_.footerJustify;
            const bool between = j == QLatin1String("space-between") || j == QLatin1String("between");
            const bool around = j == QLatin1String("space-around") || j == QLatin1String("around");
            // Free space goes into stretches: in front for "end" and unknown words, on both sides
            // for "center", behind for "start". "space-between" has them only between the
            // children, and "space-around" has them there and at both ends.
            if (around || j == QLatin1String("center") || (!between && j != QLatin1String("start"))) row->addStretch(1);
            for (int i = 0; i < inputs_.footerChildren.size(); ++i) {
                if (i > 0) {
                    if (between || around) row->addStretch(1);
                    // The gap is added next to any stretch, so children keep at least this
                    // distance when the row is tight.
                    row->addSpacing(int(std::lround(look_.footerGap)));
                }
                row->addWidget(inputs_.footerChildren[i]);
                // Clears a hidden state the caller may have left on the widget; a layout gives
                // hidden widgets no space.
                inputs_.footerChildren[i]->show();
            }
            if (around || j == QLatin1String("center") || j == QLatin1String("start")) row->addStretch(1);
        } else {
            ModalFooterInputs in;
            in.labels = inputs_.footerLabels;
            in.keys = inputs_.footerKeys;
            in.gap = look_.footerGap;
            in.horizontalAlign = look_.footerJustify;
            in.confirmLoading = inputs_.confirmLoading;
            in.themeMap = inputs_.theme;
            in.onOk = inputs_.onOk;
            in.onCancel = inputs_.onCancel;
            // release() gives up the smart pointer's ownership. The addWidget call below makes the
            // set a child of the footer, which then deletes it.
            buttons_ = buildModalFooterButtonSet(in).release();
            buttons_->setObjectName(QStringLiteral("m-modal-footer-buttons"));
            row->addWidget(buttons_, 1, justifyOf(look_.footerJustify));
        }
        column->addWidget(footer_);
    } else {
        // Reached with children when showFooter is off. They belong to the modal but to no layout,
        // so they must not be shown with it.
        for (QWidget* w : inputs_.footerChildren) w->hide();
    }
    // A scrolling body takes the height it is offered and scrolls within it.
    setSizePolicy(QSizePolicy::Preferred, inputs_.scrollable ? QSizePolicy::Expanding : QSizePolicy::Preferred);
}

// The "screen" is the width of the window that hosts the modal. A modal that is itself the window
// has no such width, so "vw" is measured against the available width instead. The result is then
// clamped: 460 in a space of 300 gives 300.
double MModal::boxWidthFor(double available) const {
    const ThemeResolver r(inputs_.theme);
    const std::optional<double> screen = window() != this ? std::optional<double>(window()->width()) : std::nullopt;
    const double resolved = modalResolveWidth(r, widthValue_, available, screen);
    return std::max(0.0, std::min(resolved, available));
}

// The reserved part is an allowance from look values, not the measured heights of title and
// footer. With the defaults it is 48 for padding, 48 for a title and 56 for a footer, 152
// together, so a modal 600 high leaves the body 448.
std::optional<double> MModal::bodyLimit() const {
    if (!scroll_) return std::nullopt;
    double reserved = look_.padding.top() + look_.padding.bottom();
    if (hasTitle()) reserved += look_.bodyGap + 32;
    if (hasFooter()) reserved += look_.footerMarginTop + look_.footerContentHeight;
    return modalBodyLimit(height(), reserved);
}

QRect MModal::boxRect() const { return box_ ? box_->geometry() : QRect(); }

// No space is known at this point, so the width is resolved without an available or screen width;
// an absent width gives 460.
QSize MModal::sizeHint() const {
    if (!box_) return QSize(0, 0);
    const ThemeResolver r(inputs_.theme);
    const double w = modalResolveWidth(r, widthValue_, std::nullopt, std::nullopt);
    return QSize(int(std::lround(w)), heightForWidth(int(std::lround(w))));
}

// Lets the host make the modal smaller than its content; relayout() then trims the box to what is
// there.
QSize MModal::minimumSizeHint() const { return QSize(0, 0); }

// Takes the modal's width and derives the box width from it. The height covers the box alone: the
// shadow gets no room of its own and is cut off at the modal's edges.
int MModal::heightForWidth(int width) const {
    if (!box_) return 0;
    const int bw = int(std::lround(boxWidthFor(width)));
    // A box without height-for-width content (a scrolling body) answers -1: its plain hint holds.
    const int h = box_->layout()->totalHeightForWidth(bw);
    return h >= 0 ? h : box_->layout()->totalSizeHint().height();
}

void MModal::resizeEvent(QResizeEvent*) { relayout(); }

bool MModal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::LayoutRequest) {
        // The filter sees the event before the body does, so measuring waits until control returns
        // to the event loop. Passing this as context drops the call if the modal is destroyed
        // first.
        QTimer::singleShot(0, this, &MModal::relayout);
    }
    // The event is passed on, not swallowed, because the body still needs it to redo its own
    // layout.
    return QWidget::eventFilter(watched, event);
}

// The order matters: the scroll area's height is fixed first, then cached layout sizes are
// dropped, and only then is the box measured and placed.
void MModal::relayout() {
    if (!box_) return;
    const int bw = int(std::lround(boxWidthFor(width())));
    if (scroll_) {
        // Can be dereferenced because bodyLimit() returns a value whenever scroll_ is set.
        const double limit = *bodyLimit();
        // The width left for the body: a box of 460 with paddings of 24, an icon of 20 and a gap
        // of 8 leaves 384. It must match what the layout gives, or wrapped text is measured at the
        // wrong height.
        double inner = bw - look_.padding.left() - look_.padding.right();
        // The width the icon row gives the icon (a fixed-size icon may have no size hint).
        if (icon_)
            inner -= icon_->sizeHint().expandedTo(icon_->minimumSize()).boundedTo(icon_->maximumSize()).width() +
                     look_.iconGap;
        inner = std::max(1.0, inner);
        const double content =
            body_->hasHeightForWidth() ? body_->heightForWidth(int(inner)) : body_->sizeHint().height();
        // A short body shrinks the scroll area to its content and a long one stops at the limit:
        // 900 of content under a limit of 448 gives 448 and scrolls.
        scroll_->setFixedHeight(int(std::min(content, limit)));
        // Nested layouts keep their measured heights until invalidated themselves.
        invalidateLayoutTree(box_->layout());
    }
    // Capped at the modal's own height, so the box never reaches past its lower edge and the
    // centring offset does not go negative.
    const int bh = std::min(heightForWidth(width()), std::max(0, height()));
    const int x = (width() - bw) / 2;
    const int y = inputs_.centered ? (height() - bh) / 2 : 0;
    box_->setGeometry(x, std::max(0, y), bw, bh);
    // The shadow is painted by the modal around the box, so it has to be redrawn when the box
    // moves or changes size.
    update();
}

// Approximates a blur by stacking translucent rounded rectangles. The box is a child widget and is
// painted afterwards, so it covers the middle of the stack.
void MModal::paintEvent(QPaintEvent*) {
    if (!box_ || look_.shadows.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const Shadow& s : look_.shadows) {
        const QRectF base = QRectF(box_->geometry())
                                .translated(s.offset)
                                .adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius, s.spreadRadius);
        // One layer per two units of blur: a blur of 24 gives 12 layers. The minimum of 1 keeps a
        // shadow without blur visible as a single sharp shape and avoids dividing by zero below.
        const int steps = std::max(1, int(std::ceil(s.blurRadius / 2)));
        QColor c = s.color;
        const double alpha = c.alphaF() / steps;
        for (int i = steps; i >= 1; --i) {
            // Layers run from the largest to the smallest; with a blur of 24 they grow the base by
            // 12, 11 and so on down to 1. Each has a share of the alpha, so the shadow darkens
            // inward where more of them overlap. Adding the growth to the radius keeps the corners
            // concentric.
            const double grow = s.blurRadius * i / steps / 2;
            c.setAlphaF(std::min(1.0, alpha));
            QPainterPath path;
            path.addRoundedRect(base.adjusted(-grow, -grow, grow, grow), look_.radius + grow, look_.radius + grow);
            p.fillPath(path, c);
        }
    }
}

}  // namespace vexa
