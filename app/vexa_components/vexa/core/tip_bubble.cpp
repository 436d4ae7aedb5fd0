/*
 * Lays out and paints a text bubble with an arrow, and ties its time on screen to a text widget.
 * One helper breaks the text into lines for both the height calculation and the painting, so the
 * box is sized for the lines drawn in it. The bubble fixes its geometry once, in its constructor.
 * The host then hands the finished bubble to the window's overlay layer and listens to the scroll
 * bars around the text, and any change of their value takes the bubble down.
 */
#include "vexa_components/vexa/core/tip_bubble.h"

#include "kit/overlay.h"
#include "vexa_components/vexa/core/values.h"
#include "vexa_components/vexa/core/window_overlay.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>

namespace vexa {
namespace {

constexpr double kPadH = 16;
constexpr double kPadV = 12;
constexpr double kRadius = 6;
constexpr double kFontSize = 14;
constexpr double kTipLineHeight = 1.3;

// Forces only size and weight; the family comes from `base`, so measuring and painting must start
// from the same font to break lines alike.
QFont tipFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(int(kFontSize));
    f.setWeight(QFont::Normal);
    return f;
}

struct TipLine {
    QString text;
    // Top of the line within the text area, not its baseline; the painter adds the ascent.
    double y;
};

// The text broken into at most five lines of `width`; the fifth ends in an ellipsis when more follows.
QList<TipLine> tipLines(const QString& text, double width, const QFont& font) {
    QList<TipLine> out;
    if (text.isEmpty()) return out;
    const QFontMetricsF fm(font);
    // 14 * 1.3 gives 18.2 pixels a line, so five lines take 91 and the box with its padding 115.
    const double step = kFontSize * kTipLineHeight;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last permitted line starts from all the remaining text, not just the part the layout
        // fitted, because the elision needs the overflow to know that it must cut.
        if (out.size() == TipBubble::kMaxLines - 1) {
            QString rest = text.mid(line.textStart());
            const bool more = line.textStart() + line.textLength() < text.size();
            if (more) rest = fm.elidedText(rest, Qt::ElideRight, width);
            else rest = rest.left(line.textLength());
            out.append(TipLine{rest, y});
            break;
        }
        out.append(TipLine{text.mid(line.textStart(), line.textLength()), y});
        y += step;
    }
    layout.endLayout();
    return out;
}

class TipArrow : public QWidget {
public:
    TipArrow(bool up, QWidget* parent) : QWidget(parent), up_(up) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(int(TipBubble::kArrowWidth), int(TipBubble::kArrowHeight));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double h = height();
        QPainterPath path;
        if (up_) {
            path.moveTo(0, h);
            path.lineTo(w / 2, 0);
            path.lineTo(w, h);
        } else {
            path.moveTo(0, 0);
            path.lineTo(w / 2, h);
            path.lineTo(w, 0);
        }
        path.closeSubpath();
        p.fillPath(path, QColor::fromRgba(TipBubble::kFill));
    }

private:
    bool up_;
};

class TipBox : public QWidget {
public:
    explicit TipBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(path, QColor::fromRgba(TipBubble::kFill));
    }
};

class TipText : public QWidget {
public:
    TipText(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The accessible name drops the break characters, so assistive tools read plain words; a
        // U+200B in the caller's own text goes too.
        setAccessibleName(QString(text_).remove(QChar(0x200B)));
    }
    int lineCount() const { return int(tipLines(text_, width(), tipFont(font())).size()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont f = tipFont(font());
        p.setFont(f);
        p.setPen(Qt::white);
        const QFontMetricsF fm(f);
        const double step = kFontSize * kTipLineHeight;
        // drawText() wants a baseline, so the font's height is centred in the line step and the
        // ascent added. With height 16 and ascent 13 the first baseline lies at (18.2 - 16) / 2 +
        // 13 = 14.1.
        for (const TipLine& line : tipLines(text_, width(), f))
            p.drawText(QPointF(0, line.y + (step - fm.height()) / 2 + fm.ascent()), line.text);
    }

private:
    QString text_;
};

}  // namespace

// "abc" becomes five characters, with a break allowed after a and after b. Without these the
// layout would move a long word whole to the next line and leave a gap, since it prefers word
// boundaries.
QString breakAnywhere(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && !(text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate())) out.append(QChar(0x200B));
        out.append(text.at(i));
    }
    return out;
}

// With a screen of 400 and a bubble of 300 the left edge may reach 100, so an anchor at 150 gives
// 100. A bubble wider than the screen starts at 0.
double tipLeft(double anchorLeft, double bubbleWidth, double screenWidth) {
    const double upper = clampSafe(screenWidth - bubbleWidth, 0.0, std::max(0.0, screenWidth));
    return clampSafe(anchorLeft, 0.0, upper);
}

// For a bubble 200 wide at left 100 and a text centre of 150, the offset is 150 - 100 - 7 = 43,
// within 8 to 178. At width 20 the first clamp gives 8 and the last one lowers it to 6, so the
// arrow still ends at the bubble's edge.
double tipArrowOffset(double textCenterX, double left, double bubbleWidth) {
    const double upper = std::max(8.0, bubbleWidth - TipBubble::kArrowWidth - 8);
    const double offset = clampSafe(textCenterX - left - TipBubble::kArrowWidth / 2, 8.0, upper);
    // A bubble narrower than the arrow's margins keeps the arrow inside it.
    return clampSafe(offset, 0.0, std::max(0.0, bubbleWidth - TipBubble::kArrowWidth));
}

TipBubble::TipBubble(const QString& text, double width, double arrowOffset, bool arrowUp, const QString& namePrefix,
                     QWidget* parent)
    : QWidget(parent), shown_(breakAnywhere(text)), width_(width), arrowOffset_(arrowOffset), arrowUp_(arrowUp) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    box_ = new TipBox(this);
    box_->setObjectName(namePrefix + QStringLiteral("-tip-bubble"));
    auto* label = new TipText(shown_, box_);
    label->setObjectName(namePrefix + QStringLiteral("-tip-text"));
    arrow_ = new TipArrow(arrowUp, this);
    arrow_->setObjectName(namePrefix + QStringLiteral("-tip-arrow"));

    const int w = int(std::lround(width));
    // Rounded up so that the fraction of a line is not cut off: one line needs 18.2 + 24 = 42.2
    // and gets 43, which with the arrow makes a bubble 51 high.
    const int boxH = int(std::ceil(boxHeight(text, width, font())));
    const int arrowH = int(kArrowHeight);
    const int arrowX = int(std::lround(arrowOffset));
    // Box and arrow touch but do not overlap, because their fill is half transparent and would
    // show darker where both paint.
    if (arrowUp) {
        arrow_->move(arrowX, 0);
        box_->setGeometry(0, arrowH, w, boxH);
    } else {
        box_->setGeometry(0, 0, w, boxH);
        arrow_->move(arrowX, boxH);
    }
    label->setGeometry(int(kPadH), int(kPadV), std::max(1, w - int(2 * kPadH)), std::max(0, boxH - int(2 * kPadV)));
    resize(w, boxH + arrowH);
}

int TipBubble::lineCount() const {
    // The search relies on the text being the box's only child widget: TipText has no Q_OBJECT, so
    // it is matched as a plain QWidget.
    const auto* label = box_->findChild<TipText*>();
    return label ? label->lineCount() : 0;
}

// Expects the raw text, as it adds the break characters itself. Empty text has no lines and leaves
// just the padding, 24.
double TipBubble::boxHeight(const QString& text, double width, const QFont& base) {
    const double inner = std::max(1.0, width - 2 * kPadH);
    const auto lines = tipLines(breakAnywhere(text), inner, tipFont(base));
    return double(lines.size()) * kFontSize * kTipLineHeight + 2 * kPadV;
}

QSize TipBubble::sizeHint() const { return size(); }

// The text widget is the parent, so this host is destroyed with it and its destructor removes the
// bubble.
TipBubbleHost::TipBubbleHost(QWidget* text) : QObject(text), text_(text) {}

TipBubbleHost::~TipBubbleHost() { hide(); }

// The layer is asked as well because it may have dropped or replaced the tip without telling this
// host.
bool TipBubbleHost::isShown() const { return bubble_ && layer_ && layer_->tip() == bubble_; }

kit::OverlayLayer* TipBubbleHost::overlayOf(const QWidget* widget) { return windowOverlay(widget); }

// Takes over the bubble in every case, so a caller must not use its pointer after a false result.
bool TipBubbleHost::show(TipBubble* bubble, const QRectF& frame) {
    kit::OverlayLayer* layer = overlayOf(text_);
    if (isShown() || !layer || !text_) {
        delete bubble;
        return false;
    }
    layer_ = layer;
    bubble_ = bubble;
    // The layer need not start at the window's origin, so the frame is mapped into the layer's
    // coordinates.
    const QPoint topLeft = layer->mapFrom(layer->window(), frame.topLeft().toPoint());
    // Of the frame only position and width count; the height is the bubble's own, arrow included.
    layer->showTipAt(bubble, text_, QRect(topLeft, QSize(int(std::lround(frame.width())), bubble->height())));
    watchScrolling();
    return true;
}

void TipBubbleHost::hide() {
    stopWatching();
    // Hides the tip only if it is still this host's bubble, so a tip another owner has shown since
    // stays up.
    if (bubble_ && layer_ && layer_->tip() == bubble_) layer_->hideTip();
    bubble_ = nullptr;
}

void TipBubbleHost::watchScrolling() {
    // Climbs through all ancestors, since with nested scroll areas a scroll of any of them moves
    // the text away from its bubble.
    for (QWidget* w = text_ ? text_->parentWidget() : nullptr; w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area) continue;
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            scrollWatch_.append(connect(bar, &QScrollBar::valueChanged, this, &TipBubbleHost::hide));
    }
}

void TipBubbleHost::stopWatching() {
    for (const auto& c : scrollWatch_) disconnect(c);
    scrollWatch_.clear();
}

}  // namespace vexa
