/*
 * Draws and drives a consent row in which a check box sits beside a sentence with tappable policy
 * names. New inputs go through rebuild(), which resolves the look and finds the links, then
 * relayout() stores the geometry in layout_. Painting, hit testing and link positions share that
 * layout and the same line-breaking helper, so what is drawn and what is tapped agree. A click on
 * the box calls back into the row's toggle(), which holds the shown state and reports it. Look and
 * inputs must be set before a layout is computed.
 */
#include "vexa_components/components/m_policy_row/m_policy_row.h"

#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/values.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vexa {
namespace {

// The side of the square the check box is drawn in before scaling, and also the smallest side
// rebuild() allows.
constexpr double kBox = 18;

// Holds no logic of its own: the row writes the state and colours, and a click goes back to the
// row, which is also the parent and so outlives it.
class PolicyCheckbox : public QWidget {
public:
    PolicyCheckbox(MPolicyRow* row, QWidget* parent) : QWidget(parent), row_(row) { setCursor(Qt::PointingHandCursor); }
    bool checked = false;
    QColor checkedColor;
    QColor uncheckedColor;

protected:
    // Accepting the press keeps it from the row and makes this widget receive the release.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        // Dragging off the box before letting go cancels the click.
        if (rect().contains(e->position().toPoint())) row_->toggle();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing scales to the shorter side and is centred on the longer one. At 24 by 30, s
        // is 1.333 and the box moves down by 3.
        const double s = std::min(width(), height()) / kBox;
        p.translate((width() - kBox * s) / 2, (height() - kBox * s) / 2);
        p.scale(s, s);
        QPainterPath path;
        // The inset of 0.7 is half the 1.4 pen, so the outline isn't clipped at the widget's edge.
        path.addRoundedRect(QRectF(0.7, 0.7, kBox - 1.4, kBox - 1.4), 2, 2);
        if (checked) p.fillPath(path, checkedColor);
        p.strokePath(path, QPen(checked ? checkedColor : uncheckedColor, 1.4));
        if (checked) {
            // A check mark 12.96 across, in the middle.
            const double m = 12.96;
            // o is 2.52, which puts the start of the tick at about (4.85, 9.26) in the 18-unit
            // square.
            const double o = (kBox - m) / 2;
            QPen pen(Qt::white, 1.8);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            QPainterPath tick;
            tick.moveTo(o + m * 0.18, o + m * 0.52);
            tick.lineTo(o + m * 0.42, o + m * 0.76);
            tick.lineTo(o + m * 0.84, o + m * 0.28);
            p.drawPath(tick);
        }
    }

private:
    MPolicyRow* row_;
};

}  // namespace

QList<PolicyLinkMatch> policyLinkMatches(const QString& text, const QStringList& policyTexts) {
    QList<PolicyLinkMatch> found;
    for (int i = 0; i < policyTexts.size(); ++i) {
        const QString& p = policyTexts[i];
        // An empty name would match at 0 with no length. Skipping it doesn't shift the others,
        // since i stays the position in the caller's list.
        if (p.isEmpty()) continue;
        const qsizetype at = text.indexOf(p);
        if (at >= 0) found.append(PolicyLinkMatch{at, at + p.size(), i});
    }
    // The stable sort lets the earlier list entry win when two names start together. In "ABCD"
    // with names "AB" and "ABC", "AB" takes [0, 2) and "ABC" is dropped, not searched for again
    // further on.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    QList<PolicyLinkMatch> out;
    qsizetype pos = 0;
    for (const PolicyLinkMatch& m : found) {
        // Ends are exclusive, so a name starting exactly where the last one ended is kept.
        if (m.start < pos) continue;
        out.append(m);
        pos = m.end;
    }
    return out;
}

bool policySingleLine(double textWidth, int wrappedLines, bool hasWhiteSpace, double oneLineWidth) {
    if (!std::isfinite(textWidth) || textWidth <= 0) return false;
    if (wrappedLines <= 1) return true;
    if (hasWhiteSpace) return false;
    // With 200 needed on one line, the limit is 164: a room of 170 is accepted and the text
    // shrinks, while 160 wraps.
    return wrappedLines <= 2 && textWidth >= 0.82 * oneLineWidth;
}

double policyBoxOffset(double firstLineHeight, double boxSide) {
    // A 14 px font has an 18.9 line, so an 18 box moves down by 0.45. A 40.5 line would give
    // 11.25, which is capped at 8.
    return std::clamp((firstLineHeight - boxSide) / 2, -4.0, 8.0);
}

MPolicyRow::MPolicyRow(MPolicyRowVariantConfig variant, MPolicyRowInputs inputs, QWidget* parent)
    : QWidget(parent), variant_(std::move(variant)), inputs_(std::move(inputs)) {
    shownChecked_ = inputs_.checked;
    // Without tracking, move events arrive only while a button is held, and the cursor wouldn't
    // change over a link.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts consult heightForWidth() only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* box = new PolicyCheckbox(this, this);
    // Must be set before rebuild(), which writes to the box without a null check.
    checkbox_ = box;
    rebuild();
}

void MPolicyRow::setInputs(MPolicyRowVariantConfig variant, MPolicyRowInputs inputs) {
    // Compared before inputs_ is replaced. If the user has ticked the box and the caller passes
    // false again, the tick stays.
    if (inputs.checked != inputs_.checked) shownChecked_ = inputs.checked;
    variant_ = std::move(variant);
    inputs_ = std::move(inputs);
    rebuild();
}

void MPolicyRow::rebuild() {
    const ThemeResolver r(inputs_.theme);
    const QVariantMap& l = variant_.layout();
    const QVariantMap& a = variant_.appearance();
    const double gap = r.resolveDimension(l.value(QStringLiteral("gap"))).value_or(4);
    // Gaps up to 4, the default included, become 3; larger ones are kept, so 6 stays 6.
    look_.gap = gap > 4 ? gap : 3;
    // An iconSize of 16 is raised to 18, while 24 is used as it is.
    look_.boxSide = std::max(r.resolveDimension(l.value(QStringLiteral("iconSize"))).value_or(16), kBox);
    look_.fontSize = r.resolveDimension(l.value(QStringLiteral("fontSize"))).value_or(14);
    look_.text = r.resolveColor(a.value(QStringLiteral("textColor"))).value_or(QColor(0xFF8C8C8Cu));
    look_.link = r.resolveColor(a.value(QStringLiteral("linkColor"))).value_or(QColor(0xFF1677FFu));
    look_.icon = r.resolveColor(a.value(QStringLiteral("iconColor"))).value_or(QColor(0xFF1677FFu));
    links_ = policyLinkMatches(inputs_.text, inputs_.policyTexts);

    // The member is a plain QWidget pointer because the box class is local to this source. It has
    // no Q_OBJECT, so qobject_cast can't be used.
    auto* box = dynamic_cast<PolicyCheckbox*>(checkbox_);
    box->checked = shownChecked_;
    box->checkedColor = look_.link;
    box->uncheckedColor = look_.icon;
    box->setObjectName(inputs_.checkboxSemanticIdentifier.value_or(QStringLiteral("m-policy-row-checkbox")));
    box->setAccessibleName(inputs_.checkboxSemanticIdentifier.value_or(QString()));
    box->setAccessibleDescription(shownChecked_ ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    box->update();
    // Tells the parent layout that the size hints may have changed; relayout() then places the box
    // within the current size.
    updateGeometry();
    relayout();
}

QFont MPolicyRow::textFont() const {
    QFont f = font();
    // Qt needs a whole pixel size above zero. lineStep() still uses the unrounded font size.
    f.setPixelSize(std::max(1, int(std::lround(look_.fontSize))));
    return f;
}

// Computes a layout without storing it, so heightForWidth() can try widths other than the current
// one. With no usable room it returns early, with zero lines and singleLine false.
PolicyRowLayout MPolicyRow::layoutAt(double width) const {
    PolicyRowLayout out;
    out.textWidth = std::isfinite(width) ? std::max(0.0, width - look_.boxSide - look_.gap) : width;
    const QFont f = textFont();
    const double oneLine = QFontMetricsF(f).horizontalAdvance(inputs_.text);
    if (!std::isfinite(out.textWidth) || out.textWidth <= 0) return out;
    QTextLayout layout(inputs_.text, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Wraps the text just to count lines; the lines for drawing are made again in layOut().
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(out.textWidth);
        ++out.wrappedLines;
    }
    layout.endLayout();
    bool space = false;
    for (const QChar c : inputs_.text) space = space || c.isSpace();
    out.singleLine = policySingleLine(out.textWidth, out.wrappedLines, space, oneLine);
    out.boxOffset = out.wrappedLines > 0 ? policyBoxOffset(lineStep(), look_.boxSide) : 0;
    out.singleLineWidth = std::clamp(oneLine, 0.0, out.textWidth);
    // A 200 wide sentence in a room of 170 gets a scale of 0.85 and a singleLineWidth of 170.
    out.scale = out.singleLine && oneLine > out.textWidth ? out.textWidth / oneLine : 1;
    return out;
}

QSize MPolicyRow::sizeHint() const {
    const double oneLine = QFontMetricsF(textFont()).horizontalAdvance(inputs_.text);
    const double w = look_.boxSide + look_.gap + oneLine;
    return QSize(int(std::ceil(w)), heightForWidth(int(std::ceil(w))));
}

QSize MPolicyRow::minimumSizeHint() const { return QSize(int(look_.boxSide), int(look_.boxSide)); }

int MPolicyRow::heightForWidth(int width) const {
    const PolicyRowLayout l = layoutAt(width);
    // A shrunk line is lower too, and text without lines counts as one. Two lines at 14 px need
    // 37.8, so the height is 38.
    const double textH = l.singleLine ? lineStep() * l.scale : std::max(1, l.wrappedLines) * lineStep();
    const double boxH = look_.boxSide + std::max(0.0, l.boxOffset);
    return int(std::ceil(std::max(textH, boxH)));
}

void MPolicyRow::resizeEvent(QResizeEvent*) { relayout(); }

// Reads layout_, so relayout() must have run for the current width. One line is centred together
// with its box: in a width of 300, an 18 box, a gap of 3 and 180 of text leave 49.5 on the left,
// and the text starts at 70.5. Wrapped text starts at the left edge.
QRectF MPolicyRow::textRect() const {
    const double groupW =
        look_.boxSide + look_.gap + (layout_.singleLine ? layout_.singleLineWidth : layout_.textWidth);
    const double left = layout_.singleLine ? std::max(0.0, (width() - groupW) / 2) : 0;
    const double x = left + look_.boxSide + look_.gap;
    const double w = layout_.singleLine ? layout_.singleLineWidth : layout_.textWidth;
    return QRectF(x, 0, w, height());
}

void MPolicyRow::relayout() {
    // Stored first, because textRect() on the next line depends on it.
    layout_ = layoutAt(width());
    const double left = textRect().left() - look_.boxSide - look_.gap;
    checkbox_->setGeometry(QRectF(left, layout_.boxOffset, look_.boxSide, look_.boxSide).toRect());
    update();
}

namespace {

// The sentence laid out at `width` (one unbounded line when `oneLine`).
void layOut(QTextLayout& layout, double width, bool oneLine, double step, const QFontMetricsF& fm) {
    QTextOption option;
    option.setWrapMode(oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (!oneLine) line.setLineWidth(width);
        // Centres the font's height within the step: a height of 16 in a step of 18.9 starts 1.45
        // down.
        line.setPosition(QPointF(0, y + (step - fm.height()) / 2));
        y += step;
    }
    layout.endLayout();
}

}  // namespace

void MPolicyRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = textFont();
    QTextLayout layout(inputs_.text, f);
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat base;
    base.setForeground(look_.text);
    // The base colour covers the whole sentence, and the link ranges are laid over it.
    formats.append({0, int(inputs_.text.size()), base});
    for (const PolicyLinkMatch& m : links_) {
        QTextCharFormat link;
        link.setForeground(look_.link);
        formats.append({int(m.start), int(m.end - m.start), link});
    }
    layout.setFormats(formats);
    layOut(layout, layout_.textWidth, layout_.singleLine, lineStep(), QFontMetricsF(f));
    const QRectF tr = textRect();
    // Moved before scaling, so the left offset itself isn't shrunk.
    p.translate(tr.left(), 0);
    if (layout_.singleLine) {
        p.scale(layout_.scale, layout_.scale);
    }
    layout.draw(&p, QPointF(0, 0));
}

int MPolicyRow::linkAt(const QPointF& pos) const {
    const QRectF tr = textRect();
    const double s = layout_.singleLine ? layout_.scale : 1;
    // Reverses the transform in paintEvent(). With the text at 21 and a scale of 0.85, a pointer
    // at x 106 is at 100 in the layout.
    const QPointF local((pos.x() - tr.left()) / s, pos.y() / s);
    const QFont f = textFont();
    QTextLayout layout(inputs_.text, f);
    layOut(layout, layout_.textWidth, layout_.singleLine, lineStep(), QFontMetricsF(f));
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QRectF box = line.naturalTextRect();
        if (local.y() < line.y() - 0.001 || local.y() >= line.y() + lineStep()) continue;
        // xToCursor() returns the nearest character even for a point beside the text, so blank
        // space next to a link has to be ruled out first.
        if (local.x() < box.left() || local.x() > box.right()) return -1;
        // Asks for the character under the point, not the nearest gap, so the right half of a
        // link's last character still belongs to it.
        const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (int n = 0; n < links_.size(); ++n)
            if (cursor >= links_[n].start && cursor < links_[n].end) return n;
        return -1;
    }
    return -1;
}

QPointF MPolicyRow::linkCenter(int n) const {
    if (n < 0 || n >= links_.size()) return {};
    const QFont f = textFont();
    QTextLayout layout(inputs_.text, f);
    layOut(layout, layout_.textWidth, layout_.singleLine, lineStep(), QFontMetricsF(f));
    // For a link at [7, 11) this is character 9, and the average of its two edges gives its
    // centre. A link that wraps is reported on the line holding that character.
    const qsizetype mid = (links_[n].start + links_[n].end) / 2;
    const QTextLine line = layout.lineForTextPosition(int(mid));
    if (!line.isValid()) return {};
    const double x = (line.cursorToX(int(mid)) + line.cursorToX(int(mid) + 1)) / 2;
    const double s = layout_.singleLine ? layout_.scale : 1;
    // Applies the same scale and offset as paintEvent(), so linkAt() can find the link again from
    // this point.
    return QPointF(textRect().left() + x * s, (line.y() + lineStep() / 2) * s);
}

void MPolicyRow::toggle() {
    shownChecked_ = !shownChecked_;
    auto* box = dynamic_cast<PolicyCheckbox*>(checkbox_);
    box->checked = shownChecked_;
    box->setAccessibleDescription(shownChecked_ ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    box->update();
    // Reported last, when the row and its box already show the new state. inputs_.checked keeps
    // the caller's value.
    if (inputs_.onChanged) inputs_.onChanged(shownChecked_);
}

void MPolicyRow::mouseMoveEvent(QMouseEvent* e) {
    setCursor(linkAt(e->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MPolicyRow::mousePressEvent(QMouseEvent* e) {
    // Accepting makes the row receive the release; elsewhere the press goes on to the parent.
    if (linkAt(e->position()) >= 0) e->accept();
    else e->ignore();
}

void MPolicyRow::mouseReleaseEvent(QMouseEvent* e) {
    const int n = linkAt(e->position());
    if (n < 0) {
        e->ignore();
        return;
    }
    e->accept();
    // Passes the position in the caller's policy list, not in links_. For the text "A B" and the
    // policies ["B", "A"], tapping the first link reports 1.
    if (inputs_.onPolicyTap) inputs_.onPolicyTap(links_[n].index);
}

}  // namespace vexa
