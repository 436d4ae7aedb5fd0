/*
 * Lays out a group of buttons as a row, a column or wrapped lines, and paints the background and
 * focus rings around them. A change of inputs, viewport or width first resolves the responsive
 * variant, then updates the child items where needed, then runs relayout; the order matters,
 * because each step reads what the one before produced. computeGeometry measures without moving
 * anything, and its results are cached by width for size hints, heightForWidth and the real
 * layout. Whatever changes the size of an item must clear that cache.
 */
#include "vexa_components/components/m_button/m_button.h"

#include "vexa_components/components/m_button/m_button_item.h"
#include "vexa_components/vexa/core/responsive_variant.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/values.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace vexa {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const QColor kWarning(0xFF, 0x4D, 0x4F);

// Unknown directions become "row", so later code has just four values to tell apart.
QString normalizeDirection(const QString& d) {
    if (d == QLatin1String("column") || d == QLatin1String("row-reverse") || d == QLatin1String("column-reverse"))
        return d;
    return QStringLiteral("row");
}

// Matches on the prefix, so "column-reverse" counts as a column too.
bool isColumn(const QString& d) { return d.startsWith(QLatin1String("column")); }
bool isReverse(const QString& d) { return d.endsWith(QLatin1String("-reverse")); }

enum class Main { Start, End, Center, Between, Around };
enum class Cross { Start, End, Center, Stretch };

Main mainOf(const QString& v) {
    if (v == QLatin1String("start")) return Main::Start;
    if (v == QLatin1String("end")) return Main::End;
    if (v == QLatin1String("between") || v == QLatin1String("space-between")) return Main::Between;
    if (v == QLatin1String("around") || v == QLatin1String("space-around")) return Main::Around;
    // Unknown and empty alignments centre the buttons.
    return Main::Center;
}

// Where stretching isn't allowed, "stretch" falls through to centring, as it does for wrapped
// lines.
Cross crossOf(const QString& v, bool allowStretch) {
    if (v == QLatin1String("start")) return Cross::Start;
    if (v == QLatin1String("end")) return Cross::End;
    if (allowStretch && v == QLatin1String("stretch")) return Cross::Stretch;
    return Cross::Center;
}

// Positions of `n` runs of the given lengths along `extent` with `gap` between neighbours.
QList<double> distribute(const QList<double>& lengths, double extent, double gap, Main align) {
    double used = 0;
    for (double l : lengths) used += l;
    const int n = int(lengths.size());
    used += gap * std::max(0, n - 1);
    // Never negative, so runs that overflow the extent start at 0 under every alignment.
    const double free = std::max(0.0, extent - used);
    double start = 0;
    double between = gap;
    switch (align) {
        case Main::Start:
            break;
        case Main::End:
            start = free;
            break;
        case Main::Center:
            start = free / 2;
            break;
        case Main::Between:
            // Spare room is added on top of the gap: three runs of 20 in 100 with gap 10 leave 20
            // free, so they sit at 0, 40 and 80. A single run stays at the start.
            between = gap + (n > 1 ? free / (n - 1) : 0);
            break;
        case Main::Around:
            // Each run gets half its share of the spare room on either side: two runs of 20 in 70
            // with gap 10 leave 20 free, so they sit at 5 and 45.
            start = n > 0 ? free / n / 2 : 0;
            between = gap + (n > 0 ? free / n : 0);
            break;
    }
    QList<double> out;
    double x = start;
    for (double l : lengths) {
        out.append(x);
        x += l + between;
    }
    return out;
}

double crossPos(Cross c, double extent, double size) {
    switch (c) {
        case Cross::Start:
            return 0;
        case Cross::End:
            return extent - size;
        // Stretch lands here as well, but callers that allow it place stretched items at 0
        // themselves.
        default:
            return (extent - size) / 2;
    }
}

// An overlay drawn over the buttons when room is short in preview mode. Mouse events pass through
// it, so the buttons beneath stay usable.
class SpaceWarning : public QWidget {
public:
    explicit SpaceWarning(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("mbutton-space-warning"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = kWarning;
        fill.setAlpha(0x26);
        // Pulled in by 1 because the pen of width 2 is centred on its path and would otherwise be
        // half cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(kWarning, 2));
        p.setBrush(fill);
        p.drawRoundedRect(r, 4, 4);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        const QString text = QStringLiteral("空间不足");
        const QFontMetricsF fm(f);
        const QSizeF badge(fm.horizontalAdvance(text) + 16, fm.height() + 8);
        const QRectF b(QRectF(rect()).center() - QPointF(badge.width() / 2, badge.height() / 2), badge);
        p.setPen(Qt::NoPen);
        p.setBrush(kWarning);
        p.drawRoundedRect(b, 4, 4);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(b, Qt::AlignCenter, text);
    }
};

}  // namespace

MButton::MButton(MButtonVariantConfig variant, MButtonInputs inputs, QWidget* parent)
    : QWidget(parent), variant_(std::move(variant)), inputs_(std::move(inputs)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    resolver_ = std::make_shared<ThemeResolver>(inputs_.themeMap);
    // No width has been assigned yet, so the variant is resolved as if unbounded. resizeEvent
    // resolves it again once a real width arrives.
    resolveFor(kInf);
    rebuildItems();
    relayout();
}

MButton::~MButton() {
    // The window may still move focus (and so restyle buttons) while the base class tears down.
    for (MButtonItem* item : items_) item->disconnect(this);
}

void MButton::setInputs(MButtonVariantConfig variant, MButtonInputs inputs) {
    variant_ = std::move(variant);
    inputs_ = std::move(inputs);
    // A new resolver replaces the old one before rebuildItems hands it to the items, so they pick
    // up the new theme.
    resolver_ = std::make_shared<ThemeResolver>(inputs_.themeMap);
    resolveFor(width() > 0 ? double(width()) : kInf);
    rebuildItems();
    relayout();
}

// A set value takes the place of the real window width when the variant is resolved; nullopt goes
// back to the window.
void MButton::setViewportWidth(std::optional<double> width) {
    viewportWidth_ = width;
    resolveFor(this->width() > 0 ? double(this->width()) : kInf);
    rebuildItems();
    relayout();
}

std::optional<double> MButton::windowWidth() const {
    if (viewportWidth_) return viewportWidth_;
    const QWidget* w = window();
    // A button that is its own window, or whose window isn't visible, reports no window width, so
    // the variant is resolved from its own width alone.
    if (w && w != this && w->isVisible()) return double(w->width());
    return std::nullopt;
}

void MButton::resolveFor(double width) {
    geometryCache_.clear();
    resolved_ = resolveResponsiveVariantConfig(variant_, windowWidth(), width);
    // Kept so that resizeEvent can tell whether a new width led to a different configuration.
    resolvedJson_ = resolved_.toJson();
}

int MButton::count() const { return int(items_.size()); }

MButtonItem* MButton::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// Asks isHidden rather than isVisible, so the answer holds even before the parent window is shown.
bool MButton::showsSpaceWarning() const { return warning_ && !warning_->isHidden(); }

void MButton::rebuildItems() {
    geometryCache_.clear();
    // The count comes from both the resolved variant and the data, so it can change with the width
    // even when the inputs stay the same.
    const int n = effectiveButtonCount(resolved_, int(inputs_.data.size()));
    while (items_.size() > n) {
        MButtonItem* item = items_.takeLast();
        // Hidden at once but deleted later, so an event handler still running in the item can
        // return first.
        item->hide();
        item->deleteLater();
    }
    for (int i = 0; i < n; ++i) {
        MButtonItemInputs in;
        // There can be more buttons than data entries. The extra ones get a numbered label, so
        // index 2 without data shows "按钮3".
        const MButtonDataItem d =
            i < inputs_.data.size() ? inputs_.data.at(i) : MButtonDataItem{QStringLiteral("按钮%1").arg(i + 1), {}, {}};
        in.text = d.text;
        in.icon = d.icon;
        in.semanticIdentifier = d.semanticIdentifier;
        in.style = itemStyleAt(resolved_, i);
        in.disabled = resolveIndexedFlag(inputs_.disabled, i);
        in.loading = resolveIndexedFlag(inputs_.loading, i);
        in.forcedState = inputs_.forcedState;
        if (inputs_.onPressed) {
            // The callback is copied and bound to the index, so a tap reports the button's
            // position in the data, also when a reversed direction changes its place on screen.
            const auto pressed = inputs_.onPressed;
            in.onTap = [pressed, i] { pressed(i); };
        }
        if (i < items_.size()) {
            // Existing widgets are updated in place rather than replaced, so a button that holds
            // keyboard focus keeps it.
            items_[i]->setInputs(resolver_, std::move(in));
        } else {
            auto* item = new MButtonItem(resolver_, std::move(in), this);
            // A changed look may change an item's size, so cached geometry is dropped. During a
            // layout only the cache is cleared, since relaying out from here would start a second
            // pass inside the first.
            connect(item, &MButtonItem::lookChanged, this, [this] {
                geometryCache_.clear();
                if (!inLayout_) relayout();
            });
            items_.append(item);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            item->show();
        }
    }
    // Created once and reused. Items added later would lie above it, which is why relayout raises
    // it each time.
    if (!warning_) {
        warning_ = new SpaceWarning(this);
        warning_->hide();
    }
}

// Measures the items for a box of width W, where infinity asks for the natural size. It first
// finds the limits lo and hi of the box, then places the items within hi less the horizontal
// padding, using one of three branches: wrapped rows, column or single row. Rectangles are
// relative to the content until the padding is added at the end.
MButton::Geometry MButton::computeGeometry(double W) const {
    const ThemeResolver& r = *resolver_;
    const QVariantMap& layout = resolved_.layout();
    const QVariantMap& appearance = resolved_.appearance();
    auto lv = [&](const char* key) { return layout.value(QString::fromLatin1(key)); };

    Geometry g;
    const QString baseDirection =
        normalizeDirection(isNone(lv("direction")) ? QStringLiteral("row") : textOf(lv("direction")));
    const QString distribution =
        isNone(lv("distributionMode")) ? QStringLiteral("equalFill") : textOf(lv("distributionMode"));
    // The "fixedSizeWrap" distribution implies wrapping, whatever the wrap value says.
    const bool wrapping = textOf(lv("wrap")) == QLatin1String("wrap") || distribution == QLatin1String("fixedSizeWrap");
    const double gap = readDimension(r, lv("gap")).value_or(8.0);
    const double hp = readDimension(r, lv("horizontalPadding")).value_or(0.0);
    const double vp = readDimension(r, lv("verticalPadding")).value_or(0.0);
    // The top and bottom paddings each fall back on verticalPadding, so one side can be overridden
    // alone.
    const double pt = readDimension(r, lv("paddingTop")).value_or(vp);
    const double pb = readDimension(r, lv("paddingBottom")).value_or(vp);
    const QString mode = isNone(appearance.value(QStringLiteral("mode")))
                             ? QStringLiteral("runtime")
                             : textOf(appearance.value(QStringLiteral("mode")));
    const int n = int(items_.size());

    bool percent = false;
    for (int i = 0; i < n; ++i) {
        const QVariantMap s = itemStyleAt(resolved_, i);
        const auto f = widthFactorOf(s.value(QStringLiteral("width")));
        if (f || widthFactorOf(s.value(QStringLiteral("itemBoxWidth")))) percent = true;
    }

    // minWidth may be an absolute size or a percentage of the width passed in. It is evaluated
    // twice, against the outer width and later against the inner one, so a percentage can give two
    // results.
    auto required = [&](double available) {
        std::optional<double> v = readDimension(r, lv("minWidth"));
        if (!v) v = layoutPercentWidth(lv("minWidth"), available);
        return v;
    };
    std::optional<double> mx = readDimension(r, lv("maxWidth"));
    if (!mx) mx = layoutPercentWidth(lv("maxWidth"), W);
    std::optional<double> mn;
    // Only runtime mode lets minWidth widen the box. In other modes it still takes part in the
    // shortage test further down.
    if (mode == QLatin1String("runtime")) mn = required(W);
    // The minimum wins over a smaller maximum: 300 against 200 makes both 300. The negated
    // comparison also replaces a maximum that is NaN.
    if (mn && mx && !(*mx >= *mn)) mx = mn;
    double lo = std::max(0.0, mn.value_or(0.0));
    double hi = mx.value_or(kInf);
    if (std::isfinite(W)) {
        // A finite width is a hard limit, so a minimum of 300 in a width of 240 leaves both limits
        // at 240.
        lo = std::min(lo, W);
        hi = std::min(hi, W);
    }
    hi = std::max(hi, lo);
    const double innerMax = std::max(0.0, hi - 2 * hp);
    const double innerMin = std::max(0.0, lo - 2 * hp);

    // Inner pass.
    const auto req = required(innerMax);
    // The minimum is compared with the width inside the padding. With W 320, padding 20 and
    // minWidth 300 the inside is 280, so room is short although the whole box would be wide
    // enough.
    g.shortOfRoom = req && std::isfinite(innerMax) && innerMax < *req;
    QString direction = baseDirection;
    // Runtime mode answers a shortage by stacking the buttons and keeps a reversed order reversed.
    // Other modes keep the direction and only report the shortage.
    if (mode == QLatin1String("runtime") && g.shortOfRoom) {
        if (direction == QLatin1String("row")) direction = QStringLiteral("column");
        else if (direction == QLatin1String("row-reverse")) direction = QStringLiteral("column-reverse");
    }
    g.direction = direction;
    const bool unbounded = !std::isfinite(innerMax);
    const QString hAlign = textOf(lv("horizontalAlign"));
    const QString vAlign = textOf(lv("verticalAlign"));
    bool fill = false;
    if (!unbounded && !wrapping && !isColumn(direction)) {
        static const QStringList noFill{QStringLiteral("start"),         QStringLiteral("end"),
                                        QStringLiteral("between"),       QStringLiteral("around"),
                                        QStringLiteral("space-between"), QStringLiteral("space-around")};
        // Equal or weighted filling leaves no spare room to align in, so an explicit start, end,
        // between or around turns it off. Centre, stretch and unset alignments still fill.
        fill = !noFill.contains(hAlign) &&
               (distribution == QLatin1String("equalFill") || distribution == QLatin1String("weightedFill"));
    }
    // One item with a fractional width is enough. The row then takes the full inner width, but
    // only items that have a fraction become flexible, unless the row fills anyway.
    const bool percentLayout = percent && !unbounded && !wrapping;

    QList<int> order;
    for (int i = 0; i < n; ++i) order.append(i);
    // order lists item indexes in visual order, while g.rects stays indexed by item, so reversing
    // changes positions and not which rectangle belongs to which button.
    if (isReverse(direction)) std::reverse(order.begin(), order.end());

    g.rects = QList<QRectF>(n);
    double contentW = 0;
    double contentH = 0;

    if (wrapping && !isColumn(direction)) {
        const Main main = mainOf(hAlign);
        const Cross cross = crossOf(vAlign, false);
        struct Line {
            QList<int> idx;
            QList<QSizeF> sizes;
            double width = 0;
            double height = 0;
        };
        // Starts with one empty line, so lines.last() is valid from the first item on, and also
        // when there are no items.
        QList<Line> lines(1);
        for (int i : order) {
            const QSizeF s = items_[i]->layoutSize(innerMax, false);
            Line& line = lines.last();
            const double next = line.idx.isEmpty() ? s.width() : line.width + gap + s.width();
            // With 200 inside and gap 8, items of 90 reach 90, then 188, then 286, so the third
            // starts a new line. An item wider than the room stays alone on its line, and the 0.01
            // keeps rounding noise from breaking one that just fits.
            if (!line.idx.isEmpty() && std::isfinite(innerMax) && next > innerMax + 0.01) {
                lines.append(Line());
            }
            Line& cur = lines.last();
            cur.width = cur.idx.isEmpty() ? s.width() : cur.width + gap + s.width();
            cur.height = std::max(cur.height, s.height());
            cur.idx.append(i);
            cur.sizes.append(s);
        }
        double maxLine = 0;
        for (const Line& l : lines) maxLine = std::max(maxLine, l.width);
        // The widest line sets the content width, raised to the inner minimum. Every line is then
        // aligned within this same width, so shorter ones line up with it.
        contentW = clampSafe(maxLine, innerMin, std::isfinite(innerMax) ? innerMax : maxLine);
        double y = 0;
        for (int li = 0; li < lines.size(); ++li) {
            const Line& l = lines[li];
            QList<double> widths;
            for (const QSizeF& s : l.sizes) widths.append(s.width());
            const QList<double> xs = distribute(widths, contentW, gap, main);
            for (int k = 0; k < l.idx.size(); ++k)
                g.rects[l.idx[k]] = QRectF(xs[k], y + crossPos(cross, l.height, l.sizes[k].height()),
                                           l.sizes[k].width(), l.sizes[k].height());
            // The gap also separates lines, but none follows the last one.
            y += l.height + (li + 1 < lines.size() ? gap : 0);
        }
        contentH = y;
    } else if (isColumn(direction)) {
        // A column (also a vertical flow, which never breaks without a height bound).
        const Cross cross = wrapping ? crossOf(vAlign, false) : crossOf(hAlign, true);
        QList<QSizeF> sizes;
        double maxW = 0;
        for (int i : order) {
            const QSizeF s = items_[i]->layoutSize(innerMax, false);
            sizes.append(s);
            maxW = std::max(maxW, s.width());
        }
        contentW = clampSafe(maxW, innerMin, std::isfinite(innerMax) ? innerMax : maxW);
        double y = 0;
        for (int k = 0; k < order.size(); ++k) {
            QSizeF s = sizes[k];
            // Stretched items are measured again at the final width, which is known only after the
            // first pass has found the widest item.
            if (cross == Cross::Stretch) s = items_[order[k]]->layoutSize(contentW, true);
            g.rects[order[k]] =
                QRectF(cross == Cross::Stretch ? 0 : crossPos(cross, contentW, s.width()), y, s.width(), s.height());
            y += s.height() + (k + 1 < order.size() ? gap : 0);
        }
        contentH = y;
    } else {
        const Main main = mainOf(hAlign);
        const Cross cross = crossOf(vAlign, true);
        // The row is measured in two passes: fixed items first take the width they ask for, then
        // flexible ones share what is left by weight. The second pass can't start before the fixed
        // total is known.
        QList<bool> flexible;
        QList<int> weights;
        QList<QSizeF> sizes(order.size());
        QList<double> slotWidths(order.size());
        double fixed = 0;
        int totalWeight = 0;
        for (int k = 0; k < order.size(); ++k) {
            const int i = order[k];
            const QVariantMap s = itemStyleAt(resolved_, i);
            const bool hasFactor = widthFactorOf(s.value(QStringLiteral("width"))) ||
                                   widthFactorOf(s.value(QStringLiteral("itemBoxWidth")));
            const bool flex = fill || (percentLayout && hasFactor);
            flexible.append(flex);
            // A missing or unreadable weight counts as 1, and the range 1 to 100 keeps the total
            // above zero whenever an item is flexible.
            const int w = clampSafe(integerOf(s.value(QStringLiteral("flexWeight"))).value_or(1), 1, 100);
            weights.append(w);
            if (flex) {
                totalWeight += w;
            } else {
                double slot = 0;
                // The slot that layoutSize reports, not the returned size, is what the item takes
                // up in the row and what positions are computed from.
                sizes[k] = items_[i]->layoutSize(innerMax, false, &slot);
                slotWidths[k] = slot;
                fixed += slot;
            }
        }
        const double gaps = gap * std::max(0, int(order.size()) - 1);
        // Falls to 0 when fixed items and gaps already use up the room. An unbounded row has no
        // flexible items, so 0 does no harm there.
        const double free = std::isfinite(innerMax) ? std::max(0.0, innerMax - fixed - gaps) : 0;
        double used = fixed + gaps;
        for (int k = 0; k < order.size(); ++k) {
            if (!flexible[k]) continue;
            // With 320 inside, gap 8 and weights 1 and 3, the free width is 312, which gives slots
            // of 78 and 234.
            const double slot = totalWeight > 0 ? free * weights[k] / totalWeight : 0;
            sizes[k] = items_[order[k]]->layoutSize(slot, true);
            slotWidths[k] = slot;
            used += slot;
        }
        double rowH = 0;
        for (const QSizeF& s : sizes) rowH = std::max(rowH, s.height());
        // Filling and fractional rows take the whole inner width, even if the items use less.
        // Others shrink to what they use, within the inner limits.
        contentW =
            (fill || percentLayout) ? innerMax : clampSafe(used, innerMin, std::isfinite(innerMax) ? innerMax : used);
        const QList<double> xs = distribute(slotWidths, contentW, gap, main);
        for (int k = 0; k < order.size(); ++k) {
            QSizeF s = sizes[k];
            double y = crossPos(cross, rowH, s.height());
            // Stretching here changes the height only, so the widths shared out above stay as they
            // are.
            if (cross == Cross::Stretch) {
                s.setHeight(rowH);
                y = 0;
            }
            g.rects[order[k]] = QRectF(xs[k], y, s.width(), s.height());
        }
        contentH = rowH;
    }

    // The padding goes back on, and the clamp holds the box within the limits found at the start,
    // even where the items themselves run wider.
    g.boxWidth = clampSafe(contentW + 2 * hp, lo, hi);
    g.boxHeight = contentH + pt + pb;
    // Moves content positions into widget coordinates, which relayout and painting rely on.
    for (QRectF& rect : g.rects) rect.translate(hp, pt);
    return g;
}

// Remembers up to eight widths and drops the oldest entry when full. Infinity equals itself, so
// the natural size is cached too. The reference points into the cache, so use or copy it before
// another call that may drop or move entries.
const MButton::Geometry& MButton::geometryAt(double width) const {
    for (const auto& [w, g] : geometryCache_)
        if (w == width) return g;
    constexpr size_t kRemembered = 8;
    if (geometryCache_.size() >= kRemembered) geometryCache_.erase(geometryCache_.begin());
    geometryCache_.emplace_back(width, computeGeometry(width));
    return geometryCache_.back().second;
}

void MButton::relayout() {
    // Placing items can make them report a changed look, which leads back here; the flag stops
    // that from nesting.
    if (inLayout_) return;
    inLayout_ = true;
    geometryCache_.clear();
    // Until a widget is sized or shown, width() holds just a Qt default, so the natural layout is
    // used instead.
    const double w = (testAttribute(Qt::WA_Resized) || isVisible()) ? double(width()) : kInf;
    geometry_ = geometryAt(w);
    for (int i = 0; i < items_.size() && i < geometry_.rects.size(); ++i) {
        const QRectF& r = geometry_.rects[i];
        // Edges are rounded rather than widths: left 10.4 and right 30.6 give x 10 and width 21.
        // Items that share an edge thus stay flush, without a one-pixel gap or overlap.
        const int x0 = int(std::lround(r.left()));
        const int y0 = int(std::lround(r.top()));
        items_[i]->setGeometry(x0, y0, int(std::lround(r.right())) - x0, int(std::lround(r.bottom())) - y0);
    }
    const QString mode = textOf(resolved_.appearance().value(QStringLiteral("mode")));
    // Runtime mode has already stacked the buttons when room is short, so the overlay is kept for
    // preview.
    const bool warn = (mode == QLatin1String("preview")) && geometry_.shortOfRoom;
    if (warning_) {
        warning_->setGeometry(0, 0, int(std::ceil(geometry_.boxWidth)), int(std::ceil(geometry_.boxHeight)));
        warning_->setVisible(warn);
        warning_->raise();
    }
    // Tells the parent layout that the size hints may have changed; update() alone would only
    // repaint.
    updateGeometry();
    update();
    inLayout_ = false;
}

QSize MButton::sizeHint() const {
    // Measured without a width bound, so the hint doesn't shrink along with the space the widget
    // happens to have now.
    const Geometry& g = geometryAt(kInf);
    return QSize(int(std::ceil(g.boxWidth)), int(std::ceil(g.boxHeight)));
}

// Lets a parent layout squeeze the group below its minWidth, where the stacking or the warning
// takes over.
QSize MButton::minimumSizeHint() const { return QSize(0, 0); }

// Answers for any proposed width from the currently resolved variant, without moving the items.
int MButton::heightForWidth(int width) const { return int(std::ceil(geometryAt(double(width)).boxHeight)); }

void MButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The old configuration is saved before resolveFor overwrites it. Most widths resolve to the
    // same one when no breakpoint is crossed, and the items then need only a new layout, not new
    // inputs.
    const QVariantMap before = resolvedJson_;
    resolveFor(double(width()));
    if (resolvedJson_ != before) rebuildItems();
    relayout();
}

bool MButton::event(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        geometryCache_.clear();
        // Items measure their text with their own font, so they need the new one before the layout
        // runs.
        for (MButtonItem* item : items_) item->setFont(font());
        relayout();
    }
    return QWidget::event(e);
}

void MButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const std::optional<QColor> bg =
        resolver_->resolveColor(resolved_.appearance().value(QStringLiteral("backgroundColor")));
    if (bg && bg->alpha() > 0) p.fillRect(boxRect(), *bg);
    // Focus rings sit just outside their buttons.
    QColor ring(0x16, 0x77, 0xFF);
    ring.setAlpha(0x33);
    // The rings are painted by the group because a child can't draw outside its own rectangle.
    for (MButtonItem* item : items_) {
        if (!item->showsFocusRing()) continue;
        const QRectF r = QRectF(item->geometry()).adjusted(-3, -3, 3, 3);
        // The outer radius grows by the same 3 as the outline, so the band stays evenly wide at
        // the corners: a button radius of 4 gives 7.
        const double radius = item->shownLook().radius + 3;
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        QPainterPath inner;
        inner.addRoundedRect(QRectF(item->geometry()), item->shownLook().radius, item->shownLook().radius);
        // Cutting out the button's own shape leaves just the band, so the translucent colour
        // doesn't show through a button that isn't opaque.
        p.fillPath(path.subtracted(inner), ring);
    }
}

}  // namespace vexa
