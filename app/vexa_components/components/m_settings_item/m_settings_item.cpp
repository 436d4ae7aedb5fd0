/*
 * Builds a settings row with a label on the left, a spinner, switch, texts or arrow on the right,
 * and an optional divider below. New inputs go through rebuild(), which resolves the look,
 * replaces the child widgets and calls layoutChildren(). The tap area and its content box are made
 * once and kept, so the replaced children always have a parent. The natural-size helpers serve
 * both the size hints and the layout, and must change together with it. The switch position lives
 * in previewSwitch_, which lets a user's change survive a rebuild.
 */
#include "vexa_components/components/m_settings_item/m_settings_item.h"

#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/components/m_settings_item/middle_ellipsis_text.h"
#include "vexa_components/vexa/core/ticker.h"
#include "vexa_components/vexa/core/values.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace vexa {
namespace {

// Line height as a multiple of the font size, for the label and the trailing texts: 14 px gives
// 21.
constexpr double kLineHeight = 1.5;

QFont sizedFont(const QFont& base, double size, int weight) {
    QFont f = base;
    // Qt needs a whole pixel size above zero, so 13.6 becomes 14 and 0.2 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// A tap target: a press and release inside calls `onTap`; without one the press goes on to the parent.
class TapArea : public QWidget {
public:
    TapArea(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {}
    // Lets rebuild() swap the callback while the widget and its children stay in place.
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Accepting the press is what brings the release here.
        if (onTap_ && e->button() == Qt::LeftButton) e->accept();
        else e->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!onTap_ || e->button() != Qt::LeftButton) {
            e->ignore();
            return;
        }
        e->accept();
        // Letting go outside the area cancels the tap.
        if (rect().contains(e->position().toPoint())) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The label: plain text, cut with an ellipsis after `maxLines` lines.
class RowLabel : public QWidget {
public:
    RowLabel(QString text, QFont font, QColor color, int maxLines, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), font_(font), color_(color), maxLines_(maxLines) {
        setAccessibleName(text_);
        // Clicks pass through the text to what lies beneath, so tapping the label counts as
        // tapping the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    double step() const { return font_.pixelSize() * kLineHeight; }
    double naturalWidth() const { return QFontMetricsF(font_).horizontalAdvance(text_); }
    // Returns the strings as drawn. paintEvent() and heightFor() both use it, so the measured
    // height matches the lines shown at the same width.
    QStringList lines(double width) const {
        QStringList out;
        QTextLayout layout(text_, font_);
        QTextOption option;
        // Lines break between words only; a word wider than the box is cut with an ellipsis.
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        const QFontMetricsF fm(font_);
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // Keeps the layout working when the row has been squeezed to no width.
            line.setLineWidth(std::max(1.0, width));
            // The last allowed line takes the rest of the text, not just its wrapped part, so the
            // ellipsis shows that something was cut. With two lines, the second holds everything
            // after the first break.
            if (out.size() == maxLines_ - 1) {
                const QString rest = text_.mid(line.textStart());
                out.append(fm.elidedText(rest, Qt::ElideRight, width));
                break;
            }
            out.append(fm.elidedText(text_.mid(line.textStart(), line.textLength()), Qt::ElideRight, width));
        }
        layout.endLayout();
        return out;
    }
    // Counts at least one line, so an empty label keeps its height.
    double heightFor(double width) const { return std::max<qsizetype>(1, lines(width).size()) * step(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font_);
        p.setPen(color_);
        const QFontMetricsF fm(font_);
        const QStringList shown = lines(width());
        // Centres the block of lines in the widget; it matters when the label is stretched to the
        // full content height.
        const double top = (height() - shown.size() * step()) / 2;
        // drawText() takes the baseline. With a step of 21, a font height of 17 and an ascent of
        // 13, the first baseline is 2 + 13 = 15 below top.
        for (int i = 0; i < shown.size(); ++i)
            p.drawText(QPointF(0, top + i * step() + (step() - fm.height()) / 2 + fm.ascent()), shown[i]);
    }

private:
    QString text_;
    QFont font_;
    QColor color_;
    int maxLines_;
};

class DividerLine : public QWidget {
public:
    DividerLine(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// The ticker requests repaints, and the angle comes from elapsed time, so the speed doesn't depend
// on how often ticks arrive.
class Spinner : public QWidget {
public:
    Spinner(QColor color, QWidget* parent) : QWidget(parent), color_(color), ticker_(new Ticker(this)) {
        setObjectName(QStringLiteral("settings-item-loading"));
        setFixedSize(14, 14);
        connect(ticker_, &Ticker::tick, this, qOverload<>(&QWidget::update));
        ticker_->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(color_, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // One turn a second: 250 ms gives 90 degrees.
        const int angle = int((ticker_->elapsedMs() % 1000) * 360 / 1000);
        // Qt counts arcs in sixteenths of a degree, anticlockwise, so the negative start turns
        // clockwise. The inset of 1 is half the pen and keeps the stroke inside the 14 px square.
        p.drawArc(QRectF(1, 1, 12, 12), -angle * 16, 270 * 16);
    }

private:
    QColor color_;
    Ticker* ticker_;
};

// The object name is set either way, but the accessible name only from a given identifier, so the
// internal fallback isn't read out.
void nameOr(QWidget* w, const std::optional<QString>& id, const QString& fallback) {
    w->setObjectName(id.value_or(fallback));
    if (id) w->setAccessibleName(*id);
}

}  // namespace

SettingsSwitch::SettingsSwitch(bool on, bool interactive, const MSettingsItemLook& look, QWidget* parent)
    : QWidget(parent), on_(on), interactive_(interactive), look_(look) {
    setFixedSize(sizeHint());
    setCursor(interactive ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SettingsSwitch::mousePressEvent(QMouseEvent* e) {
    // When not interactive, the press goes on to the parent and can count as a tap on the row.
    if (interactive_) e->accept();
    else e->ignore();
}

void SettingsSwitch::mouseReleaseEvent(QMouseEvent* e) {
    if (!interactive_) {
        e->ignore();
        return;
    }
    e->accept();
    if (!rect().contains(e->position().toPoint())) return;
    // Flips before emitting, so a listener already finds the new state.
    on_ = !on_;
    update();
    emit toggled(on_);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 2.5, width() - 1, height() - 5);
    // The on colour falls back to the general active colour, the off colour to a fixed grey.
    QColor trackColor =
        on_ ? look_.switchActiveTrack.value_or(look_.switchActive) : look_.switchTrack.value_or(QColor(0xFFDCDFE6u));
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    p.fillPath(path, trackColor);
    if (look_.switchBorder) p.strokePath(path, QPen(*look_.switchBorder, 1));
    // The thumb keeps 4 px from the edges. In a 44 by 24 switch it is 16 across, at x 4 when off
    // and 24 when on.
    const double d = height() - 8;
    const double x = on_ ? width() - d - 4 : 4;
    const QColor thumb = on_ ? QColor(Qt::white) : look_.switchInactiveThumb.value_or(QColor(Qt::white));
    p.setPen(Qt::NoPen);
    p.setBrush(thumb);
    p.drawEllipse(QRectF(x, 4, d, d));
}

MSettingsItem::MSettingsItem(MSettingsItemVariantConfig variant, MSettingsItemInputs inputs, QWidget* parent)
    : QWidget(parent), variant_(std::move(variant)), inputs_(std::move(inputs)) {
    previewSwitch_ = inputs_.switchValue;
    // Both containers must exist before rebuild(), which updates the tap callback and puts new
    // children into content_.
    tapArea_ = new TapArea(inputs_.onTap, this);
    tapArea_->setObjectName(QStringLiteral("settings-item-tap-area"));
    content_ = new QWidget(tapArea_);
    content_->setObjectName(QStringLiteral("settings-item-content"));
    rebuild();
}

void MSettingsItem::setInputs(MSettingsItemVariantConfig variant, MSettingsItemInputs inputs) {
    // Compared before inputs_ is replaced: a caller repeating its old value doesn't undo what the
    // user switched.
    if (inputs.switchValue != inputs_.switchValue) previewSwitch_ = inputs.switchValue;
    variant_ = std::move(variant);
    inputs_ = std::move(inputs);
    rebuild();
}

QString MSettingsItem::displayValue() const {
    if (inputs_.loading) return {};
    // renderText takes precedence over value, and while loading neither is shown.
    return inputs_.renderText.isEmpty() ? inputs_.value : inputs_.renderText;
}

bool MSettingsItem::showsArrow() const {
    return inputs_.trailingType == QLatin1String("arrow") || inputs_.showActionArrow;
}

bool MSettingsItem::hasTrailingContent() const {
    return inputs_.loading || inputs_.trailingType == QLatin1String("switch") || !displayValue().isEmpty() ||
           !inputs_.actionText.isEmpty() || showsArrow();
}

double MSettingsItem::trailingReserve() const {
    return settingsTrailingReserve(inputs_.loading, inputs_.trailingType,
                                   !displayValue().isEmpty() || !inputs_.actionText.isEmpty(), showsArrow(),
                                   look_.arrowSize);
}

QFont MSettingsItem::labelFont() const { return sizedFont(font(), look_.labelFontSize, look_.labelWeight); }

void MSettingsItem::rebuild() {
    const ThemeResolver r(inputs_.theme);
    // Read first, because the fonts, colours and sizes below come from it.
    look_ = readSettingsItemLook(variant_, r, inputs_.showDivider);
    if (inputs_.rowSemanticIdentifier) {
        setObjectName(*inputs_.rowSemanticIdentifier);
        setAccessibleName(*inputs_.rowSemanticIdentifier);
    }
    dynamic_cast<TapArea*>(tapArea_)->setOnTap(inputs_.onTap);
    // Deletion is deferred because this may run inside a signal from one of these children, for
    // example when onSwitchChanged calls setInputs(). The null check covers the first build.
    for (QWidget* w : {label_, trailing_, divider_})
        if (w) w->deleteLater();
    // The old widgets live until the event loop deletes them; hidden, they don't show through the
    // new ones.
    for (QWidget* w : {label_, trailing_, divider_})
        if (w) w->hide();
    // These are children of the old trailing box and go with it, so the pointers are cleared
    // before sizing code can use them.
    textArea_ = arrow_ = spinner_ = nullptr;
    switch_ = nullptr;
    valueText_ = actionText_ = nullptr;

    label_ = new RowLabel(inputs_.label, labelFont(), look_.labelColor, labelLines(), content_);
    label_->setObjectName(QStringLiteral("settings-item-label"));
    // A child added to a parent that is already visible stays hidden until shown.
    label_->show();

    trailing_ = new QWidget(content_);
    trailing_->setObjectName(QStringLiteral("settings-item-trailing"));
    const QFont textFont = sizedFont(font(), look_.textFontSize, look_.textWeight);
    // Loading wins over a switch, and a switch over texts and arrow, so those kinds don't appear
    // together.
    if (inputs_.loading) {
        spinner_ = new Spinner(look_.textColor, trailing_);
    } else if (inputs_.trailingType == QLatin1String("switch")) {
        // Starts from previewSwitch_, not from the input, so a rebuild keeps the user's position.
        switch_ = new SettingsSwitch(previewSwitch_, inputs_.enabled, look_, trailing_);
        nameOr(switch_, inputs_.switchSemanticIdentifier, QStringLiteral("settings-item-switch"));
        connect(switch_, &SettingsSwitch::toggled, this, [this](bool on) {
            // Stored before the callback, which may call setInputs() and so rebuild the switch
            // from this value.
            previewSwitch_ = on;
            if (inputs_.onSwitchChanged) inputs_.onSwitchChanged(on);
        });
    } else {
        const QString value = displayValue();
        if (!value.isEmpty() || !inputs_.actionText.isEmpty()) {
            // Without its own handler the trailing text acts as the row does. If both are missing,
            // the area ignores presses and shows the normal cursor.
            auto trailingTap = inputs_.onTrailingTap ? inputs_.onTrailingTap : inputs_.onTap;
            textArea_ = new TapArea(trailingTap, trailing_);
            nameOr(textArea_, inputs_.trailingTapSemanticIdentifier, QStringLiteral("settings-item-trailing-area"));
            textArea_->setCursor(trailingTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
            if (!value.isEmpty()) {
                valueText_ =
                    new TooltipMiddleEllipsisText(value, textFont, look_.textColor, kLineHeight, content_, textArea_);
                nameOr(valueText_, inputs_.valueSemanticIdentifier, QStringLiteral("settings-item-value-text"));
            }
            if (!inputs_.actionText.isEmpty()) {
                actionText_ = new TooltipMiddleEllipsisText(inputs_.actionText, textFont, look_.textColor, kLineHeight,
                                                            content_, textArea_);
                nameOr(actionText_, inputs_.actionSemanticIdentifier, QStringLiteral("settings-item-action-text"));
            }
        }
        if (showsArrow()) {
            MIconOptions o;
            o.icon = inputs_.arrowAsset;
            o.title.clear();
            // Gives the icon a lower-case "#rrggbb"; the colour's alpha isn't passed on.
            o.fill = QLatin1Char('#') + look_.arrowColor.name(QColor::HexRgb).mid(1).toLower();
            o.width = look_.arrowSize;
            o.height = look_.arrowSize;
            arrow_ = new MIcon(MIcon::defaultVariant(), o, QVariantMap(), trailing_);
            arrow_->setObjectName(QStringLiteral("settings-item-arrow"));
            // The arrow takes no clicks, so tapping it reaches the area behind.
            arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    trailing_->show();

    if (look_.dividerShown) {
        // A child of the row, not of content_, so its left and right insets are independent of the
        // content padding.
        divider_ = new DividerLine(look_.dividerColor, this);
        divider_->setObjectName(QStringLiteral("divider"));
        divider_->show();
    } else {
        divider_ = nullptr;
    }

    if (inputs_.enabled) {
        // Setting an effect deletes the previous one, so null restores full opacity and repeated
        // rebuilds don't pile up effects.
        setGraphicsEffect(nullptr);
    } else {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(look_.disabledOpacity);
        setGraphicsEffect(effect);
    }
    if (look_.height) setFixedHeight(int(std::lround(*look_.height)));
    else {
        // setFixedHeight() sets both limits, so both must be lifted when a row goes from fixed to
        // natural height.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateGeometry();
    layoutChildren();
    update();
}

// The size the trailing part would like, before layoutChildren() limits its width. A value of 60,
// an action of 40, a gap of 4 and an arrow of 16 give 60 + 8 + 40 + 4 + 16 = 128.
QSizeF MSettingsItem::trailingNatural() const {
    double w = 0;
    double h = 0;
    if (spinner_) return QSizeF(14, 14);
    if (switch_) return QSizeF(switch_->sizeHint());
    if (textArea_) {
        const double vw = valueText_ ? valueText_->sizeHint().width() : 0;
        const double aw = actionText_ ? actionText_->sizeHint().width() : 0;
        w = vw + aw + (valueText_ && actionText_ ? 8 : 0);
        h = look_.textFontSize * kLineHeight;
    }
    if (arrow_) {
        w += (textArea_ ? look_.trailingGap : 0) + look_.arrowSize;
        // The extra pixel leaves room for the arrow, which layoutChildren() places 1 px below
        // centre.
        h = std::max(h, look_.arrowSize + 1);
    }
    return QSizeF(w, h);
}

// The height the divider adds: its 1 px line plus dividerBottom, or nothing without one.
double MSettingsItem::dividerBlock() const { return divider_ ? 1 + look_.dividerBottom : 0; }

double MSettingsItem::contentNaturalHeight() const {
    const auto* label = dynamic_cast<const RowLabel*>(label_);
    // Takes the taller of one label line and the trailing part; the label must exist, so this
    // needs a finished rebuild.
    return std::max(label->step(), trailingNatural().height());
}

QSize MSettingsItem::sizeHint() const {
    const auto* label = dynamic_cast<const RowLabel*>(label_);
    const double w = label->naturalWidth() + look_.gap + trailingNatural().width() + 2 * look_.horizontalPadding;
    // A fixed height already includes padding and divider; otherwise they are added to the
    // content.
    const double h = look_.height ? *look_.height : contentNaturalHeight() + 2 * look_.verticalPadding + dividerBlock();
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

// The width may shrink to nothing, as the texts can be cut with an ellipsis.
QSize MSettingsItem::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void MSettingsItem::resizeEvent(QResizeEvent*) { layoutChildren(); }

void MSettingsItem::layoutChildren() {
    const double W = width();
    const double H = height();
    // With a fixed height the tap area gets what the divider leaves; otherwise it follows the
    // content, whatever the widget's real height.
    const double tapHeight =
        look_.height ? std::max(0.0, H - dividerBlock()) : contentNaturalHeight() + 2 * look_.verticalPadding;
    tapArea_->setGeometry(0, 0, int(W), int(std::lround(tapHeight)));
    if (divider_) {
        // With a fixed height dividerBottom is the space under the line: a height of 54 and a
        // bottom of 8 put it at 45. With a natural height it is the space above: a tap area of 45
        // puts it at 53.
        const double lineY = look_.height ? H - look_.dividerBottom - 1 : tapHeight + look_.dividerBottom;
        divider_->setGeometry(int(look_.dividerLeft), int(std::lround(lineY)),
                              std::max(0, int(W - look_.dividerLeft - look_.dividerRight)), 1);
    }
    const QRectF box(look_.horizontalPadding, look_.verticalPadding, std::max(0.0, W - 2 * look_.horizontalPadding),
                     std::max(0.0, tapHeight - 2 * look_.verticalPadding));
    content_->setGeometry(box.toRect());
    const double cw = content_->width();
    const double ch = content_->height();

    auto* label = dynamic_cast<RowLabel*>(label_);
    const QSizeF trail = trailingNatural();
    if (look_.height) {
        // A fixed-height row holds back room for the trailing part before giving the label its
        // width; a natural one lets the label have its full width first, plus 1 px of slack.
        labelWidth_ = settingsLabelWidth(cw, look_.gap, trailingReserve(), hasTrailingContent(), label->naturalWidth());
    } else {
        labelWidth_ = std::min(label->naturalWidth() + 1, cw);
    }
    // For a content height of 40 and an item of 20, "start" gives 0, "end" gives 20 and other
    // values centre it at 10.
    auto placeV = [&](double h) {
        if (look_.verticalAlign == QLatin1String("start")) return 0.0;
        if (look_.verticalAlign == QLatin1String("end")) return ch - h;
        return (ch - h) / 2;
    };
    // A stretched label fills the content height and centres its lines itself when painting.
    const double lh = look_.verticalAlign == QLatin1String("stretch") ? ch : label->heightFor(labelWidth_);
    label_->setGeometry(0, int(std::lround(placeV(lh))), int(std::ceil(labelWidth_)), int(std::ceil(lh)));

    // The trailing part gets what the label leaves and sits at the right edge. With a content
    // width of 300, a label of 120 and a gap of 12, 168 remain; a natural width of 128 fits and
    // starts at 172.
    const double remaining = std::max(0.0, cw - labelWidth_ - look_.gap);
    const double tw = std::min(trail.width(), remaining);
    const double th = trail.height();
    trailing_->setGeometry(int(std::lround(cw - tw)), int(std::lround(placeV(th))), int(std::ceil(tw)),
                           int(std::ceil(th)));
    // Inside the trailing box: text area (flexible) then the arrow at the end.
    double x = 0;
    if (spinner_) spinner_->move(0, 0);
    if (switch_) switch_->move(0, 0);
    const double arrowW = arrow_ ? look_.arrowSize + (textArea_ ? look_.trailingGap : 0) : 0;
    if (textArea_) {
        const double areaW = std::max(0.0, tw - arrowW);
        const double lineH = look_.textFontSize * kLineHeight;
        textArea_->setGeometry(0, int(std::lround((th - lineH) / 2)), int(std::ceil(areaW)), int(std::ceil(lineH)));
        const bool both = valueText_ && actionText_;
        // Each text takes at most an equal share of the room the trailing box may grow to.
        const double room = std::max(0.0, remaining - arrowW);
        // With 168 remaining and 20 for the arrow and its gap, room is 148 and each text may have
        // (148 - 8) / 2 = 70.
        const double share = both ? std::max(0.0, (room - 8) / 2) : room;
        const double vw = valueText_ ? std::min(double(valueText_->sizeHint().width()), share) : 0;
        const double aw = actionText_ ? std::min(double(actionText_->sizeHint().width()), share) : 0;
        // Aligns the texts to the right of their area. A value of 90 cut to 70 beside an action of
        // 40 in an area of 138 starts at 138 - 70 - 40 - 8 = 20.
        double cx = areaW - vw - aw - (both ? 8 : 0);
        if (valueText_) {
            valueText_->setGeometry(int(std::lround(cx)), 0, int(std::floor(vw)), int(std::ceil(lineH)));
            cx += vw + (both ? 8 : 0);
        }
        if (actionText_) actionText_->setGeometry(int(std::lround(cx)), 0, int(std::floor(aw)), int(std::ceil(lineH)));
        x = areaW;
    }
    if (arrow_) {
        // x is still 0 without texts, so an arrow on its own starts at the left of the trailing
        // box.
        const double ax = x + (textArea_ ? look_.trailingGap : 0);
        arrow_->setGeometry(int(std::lround(ax)), int(std::lround((th - look_.arrowSize) / 2)) + 1,
                            int(look_.arrowSize), int(look_.arrowSize));
    }
}

void MSettingsItem::paintEvent(QPaintEvent*) {
    if (look_.borderWidth <= 0) return;
    QPainter p(this);
    const double b = look_.borderWidth;
    p.setPen(QPen(look_.borderColor, b));
    // Inset by half the pen, so the border lies fully inside the row: a width of 2 starts at 1.
    p.drawRect(QRectF(b / 2, b / 2, width() - b, height() - b));
}

QStringList MSettingsItem::shownLabelLines() const {
    const auto* label = dynamic_cast<const RowLabel*>(label_);
    // Breaks the label again at the width from the last layoutChildren(), so the result is current
    // only after a layout.
    return label ? label->lines(labelWidth_) : QStringList();
}

}  // namespace vexa
