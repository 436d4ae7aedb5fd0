/*
 * Paints one line of text elided to the widget's width and, while the pointer is over a cut line,
 * shows a bubble with the fuller text in the overlay layer. Entering runs isCut and then showTip,
 * which maps the line and its anchor into the overlay host's coordinates, lets
 * truncatedTipGeometry place the bubble and starts watching the nearest scroll area. Leaving,
 * growing until the text fits, scrolling and destruction all end in removeTip. `tip_` is the
 * shared state: while it is set, no second bubble opens.
 */
#include "shared/common/widgets/truncated_text_with_tip.h"

#include "shared/common/widgets/dialog_route.h"

#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/overlay.h"

#include <QAbstractScrollArea>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace doro {
namespace {

const QString kDots = QStringLiteral("...");
constexpr int kArrowWidth = 14;
constexpr int kArrowHeight = 8;
constexpr int kMaxTipLines = 5;

// Grapheme boundaries of `text`, 0 and its length included.
QList<int> graphemeBoundaries(const QString& text) {
    QList<int> out{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) out.append(finder.position());
    // Empty text keeps the single entry 0, which is also its length, so callers can rely on at
    // least one boundary.
    if (out.last() != text.size()) out.append(text.size());
    return out;
}

// The bubble: the text, broken anywhere, in at most five lines, the last one cut with "...".
class TipBubble : public QWidget {
public:
    TipBubble(const QString& text, int width, QColor fill, int arrowOffset, QWidget* parent)
        : QWidget(parent), text_(breakAnywhere(text)), fill_(fill), arrowOffset_(arrowOffset) {
        setObjectName(QStringLiteral("truncated.text.tip"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        font_ = font();
        font_.setPixelSize(int(
            std::lround(vexa::VexaTheme::fontSize().bodyText() > 0 ? vexa::VexaTheme::fontSize().bodyText() : 14.0)));
        font_.setWeight(QFont::Normal);
        lineHeight_ = font_.pixelSize() * 1.3;
        // Needs `font_` set first, and must come before the size is fixed, since the height
        // depends on the number of lines. The 32 is the 16-pixel margin on both sides that
        // paintEvent draws with.
        layoutLines(width - 32);
        // The 24 is 12 pixels above and below the text. Three lines at a 14-pixel font take 54.6,
        // rounded up to 55, so the bubble is 8 + 24 + 55 = 87 high.
        setFixedSize(width, kArrowHeight + 24 + int(std::ceil(lines_.size() * lineHeight_)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath arrow;
        const double x = arrowOffset_;
        arrow.moveTo(x, kArrowHeight);
        arrow.lineTo(x + kArrowWidth / 2.0, 0);
        arrow.lineTo(x + kArrowWidth, kArrowHeight);
        arrow.closeSubpath();
        p.fillPath(arrow, fill_);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(0, kArrowHeight, width(), height() - kArrowHeight), 6, 6);
        p.fillPath(bubble, fill_);
        p.setFont(font_);
        p.setPen(vexa::VexaTheme::colorFg().inverse());
        const QFontMetricsF fm(font_);
        double y = kArrowHeight + 12;
        for (const QString& line : lines_) {
            // Centres the font's own height within the taller line box, then goes down by the
            // ascent because drawText takes a baseline.
            const double baseline = y + (lineHeight_ - fm.height()) / 2 + fm.ascent();
            p.drawText(QPointF(16, baseline), line);
            y += lineHeight_;
        }
    }

private:
    void layoutLines(int width) {
        QTextLayout layout(text_, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<std::pair<int, int>> ranges;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A tip of 32 pixels or less would leave no positive width, so the layout gets at
            // least one pixel.
            line.setLineWidth(std::max(1, width));
            ranges.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        for (int i = 0; i < ranges.size() && i < kMaxTipLines; ++i) {
            QString line = text_.mid(ranges[i].first, ranges[i].second);
            // The zero-width spaces have done their work once the breaks are known, so they are
            // not drawn or measured.
            line.remove(QChar(0x200B));
            if (i == kMaxTipLines - 1 && ranges.size() > kMaxTipLines) {
                // The fifth line is cut from all the remaining text, not just its own range, so it
                // fills the width before the dots. With seven laid-out lines, four show as they
                // are and the fifth starts the text of lines five to seven.
                QString rest = text_.mid(ranges[i].first);
                rest.remove(QChar(0x200B));
                line = elideWithDots(rest + kDots, font_, width);
                if (!line.endsWith(kDots)) line += kDots;
            }
            lines_.append(line);
        }
    }

    QString text_;
    QFont font_;
    QColor fill_;
    int arrowOffset_;
    double lineHeight_ = 18.2;
    QStringList lines_;
};

}  // namespace

QString elideWithDots(const QString& text, const QFont& font, int width) {
    const QFontMetricsF fm(font);
    if (fm.horizontalAdvance(text) <= width) return text;
    const QList<int> bounds = graphemeBoundaries(text);
    // The longest grapheme prefix that fits with the dots.
    int lo = 0, hi = int(bounds.size()) - 1;
    // Binary search over boundaries, where `lo` is the longest prefix accepted so far. Rounding
    // `mid` up keeps `lo = mid` moving when the two are adjacent. For "abcd" with room for two
    // characters and the dots, 2 fits, 3 does not, and the result is "ab...". If no prefix fits,
    // `lo` stays 0 and the dots alone are returned, even when they are wider than `width`.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(text.left(bounds[mid]) + kDots) <= width) lo = mid;
        else hi = mid - 1;
    }
    return text.left(bounds[lo]) + kDots;
}

QString breakAnywhere(const QString& text) {
    // Works on graphemes, so a surrogate pair or a letter with its combining mark is not split.
    // "abc" gets two separators, none at either end.
    const QList<int> bounds = graphemeBoundaries(text);
    QString out;
    for (int i = 0; i + 1 < bounds.size(); ++i) {
        if (i > 0) out += QChar(0x200B);
        out += text.mid(bounds[i], bounds[i + 1] - bounds[i]);
    }
    return out;
}

TipGeometry truncatedTipGeometry(const QRect& anchor, const QRect& line, int windowWidth) {
    TipGeometry g;
    g.width = anchor.width();
    // Keeps the tip's right edge inside the window: a 300-wide tip anchored at 600 in an 800-wide
    // window moves to 500. A tip wider than the window starts at 0 and runs over on the right.
    const int maxLeft = std::clamp(windowWidth - g.width, 0, std::max(0, windowWidth));
    g.left = std::clamp(anchor.x(), 0, maxLeft);
    g.top = line.y() + line.height() + 2;
    // Aims the arrow at the middle of the line, not of the anchor. With the tip at 500 and a
    // 100-wide line at 620, the offset is 670 - 500 - 7 = 163.
    const double arrow = line.x() + line.width() / 2.0 - g.left - kArrowWidth / 2.0;
    const int lower = 8;
    // The inner clamp keeps `upper` from falling below `lower`, which std::clamp requires: a
    // 25-wide tip would otherwise give 3 against 8.
    const int upper = std::clamp(g.width - kArrowWidth - 8, lower, std::max(lower, g.width));
    // Narrower than the arrow's margins: the arrow stays inside the tip.
    if (g.width < lower + kArrowWidth) g.arrowOffset = std::max(0, (g.width - kArrowWidth) / 2);
    else g.arrowOffset = std::clamp(int(std::lround(arrow)), lower, upper);
    return g;
}

QColor truncatedTipColor() {
    // Worked out on the first call and kept for the rest of the run, so later calls return the
    // same colour.
    static const QColor color = [] {
        QColor c = tokenColor(QStringLiteral("color.semantic.type_bg.overlay"), QColor::fromRgba(0x80303133));
        c.setAlphaF(0.5);
        return c;
    }();
    return color;
}

TruncatedTextWithTip::TruncatedTextWithTip(QString text, QFont font, Qt::Alignment alignment, QColor color,
                                           QWidget* anchor, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      font_(font),
      alignment_(alignment),
      color_(color.isValid() ? color : vexa::VexaTheme::colorFg().defaultValue()),
      anchor_(anchor) {
    setObjectName(QStringLiteral("truncated.text"));
    // Read aloud whole, however much of it shows.
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The bubble is created without this widget as its parent, so it does not go away with it and has
// to be removed here.
TruncatedTextWithTip::~TruncatedTextWithTip() { removeTip(); }

bool TruncatedTextWithTip::isCut() const {
    if (text_.isEmpty()) return false;
    return width() < QFontMetricsF(font_).horizontalAdvance(text_);
}

QString TruncatedTextWithTip::shownText() const { return elideWithDots(text_, font_, width()); }

QSize TruncatedTextWithTip::sizeHint() const {
    const QFontMetricsF fm(font_);
    return QSize(int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.height())));
}

// A zero minimum width lets a layout squeeze the line below its text width, which is when the
// cutting starts.
QSize TruncatedTextWithTip::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void TruncatedTextWithTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    p.drawText(rect(), int(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, shownText());
}

void TruncatedTextWithTip::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (isCut()) showTip();
}

void TruncatedTextWithTip::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    removeTip();
}

void TruncatedTextWithTip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While the text is still cut, an open tip stays where it was placed; its geometry is not
    // worked out again.
    if (!isCut()) removeTip();
}

void TruncatedTextWithTip::showTip() {
    if (tip_ || text_.trimmed().isEmpty()) return;
    kit::OverlayLayer* layer = overlayFor(this);
    if (!layer || width() <= 0 || height() <= 0) return;
    // mapTo needs an ancestor of this widget, so `host` must be one, and of `anchor_` too when
    // that is used.
    QWidget* host = layer->parentWidget() ? layer->parentWidget() : layer;
    const QRect line(mapTo(host, QPoint(0, 0)), size());
    QRect anchor = line;
    // A hidden, empty or deleted anchor falls back to the line's own box.
    if (anchor_ && anchor_->isVisible() && anchor_->width() > 0 && anchor_->height() > 0)
        anchor = QRect(anchor_->mapTo(host, QPoint(0, 0)), anchor_->size());
    const TipGeometry g = truncatedTipGeometry(anchor, line, host->width());
    auto* bubble = new TipBubble(text_, g.width, truncatedTipColor(), g.arrowOffset, nullptr);
    bubble->move(g.left, g.top);
    tip_ = bubble;
    layer->addEntry(bubble);
    watchScroll();
}

void TruncatedTextWithTip::removeTip() {
    // The scroll connections go first, even without a tip, so a later showTip starts with an empty
    // list.
    for (const auto& c : scrollWatch_) QObject::disconnect(c);
    scrollWatch_.clear();
    if (!tip_) return;
    QWidget* tip = tip_;
    // Cleared before the layer is called, so a nested removeTip finds nothing left to remove.
    tip_ = nullptr;
    if (kit::OverlayLayer* layer = overlayFor(this)) layer->removeEntry(tip);
    else tip->deleteLater();
}

void TruncatedTextWithTip::watchScroll() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                scrollWatch_.append(connect(bar, &QScrollBar::valueChanged, this, [this]() { removeTip(); }));
            // Stops at the nearest scroll area; scrolling one further out does not remove the tip.
            return;
        }
    }
}

}  // namespace doro
