/*
 * Builds, lays out and paints a bar of text tabs with an animated underline and an optional right
 * panel. A build resolves the variant and theme into one look, which the tab labels copy and the
 * layout reads, then reuses or replaces the labels and recreates the right panel. A tap travels
 * from a label's signal to the caller's callback; the active tab changes only when the caller
 * passes new inputs. Positions are computed by hand after each build, resize and font change.
 */
#include "vexa_components/components/m_tabs/m_tabs.h"

#include "vexa_components/components/m_action_item/m_action_item.h"
#include "vexa_components/components/m_action_item/variant.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/components/m_settings_item/m_settings_item.h"
#include "vexa_components/components/m_settings_item/variant.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/ticker.h"
#include "vexa_components/vexa/core/values.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantList>

#include <cmath>

namespace vexa {
namespace {

constexpr double kTextSize = 14;
constexpr double kTextLine = 21;  // 14 px at line height 1.5
// Full underline width, and also the least width of a tab.
constexpr double kUnderline = 24;
constexpr qint64 kUnderlineMs = 120;

// Measuring and painting both go through this function, so they agree on the pixel size. The
// family and other traits still come from the widget's font.
QFont tabFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(int(kTextSize));
    return f;
}

// A plain one-line text cut with an ellipsis.
class LineText : public QWidget {
public:
    LineText(QString text, QColor color, QWidget* parent) : QWidget(parent), text_(std::move(text)), color_(color) {
        // The text is painted by hand, so assistive tools can learn it only from this name.
        setAccessibleName(text_);
        // Presses go to the widget underneath, so a link also receives the taps made on its text.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override {
        return QSize(int(std::ceil(QFontMetricsF(tabFont(font())).horizontalAdvance(text_))), int(kTextLine));
    }
    // A minimum width of 0 lets a layout squeeze the text; painting then cuts it with the
    // ellipsis.
    QSize minimumSizeHint() const override { return QSize(0, int(kTextLine)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont f = tabFont(font());
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(color_);
        // The point given to drawText is the baseline, hence the top of the centred line plus the
        // ascent.
        p.drawText(QPointF(0, (height() - fm.height()) / 2 + fm.ascent()),
                   fm.elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
    QColor color_;
};

// The right link: text, optionally a forward arrow, tappable unless disabled.
class TabsLink : public QWidget {
public:
    TabsLink(const QString& text, bool arrow, QColor color, bool disabled, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), disabled_(disabled), onTap_(std::move(onTap)) {
        setAccessibleName(text);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(new LineText(text, color, this));
        if (arrow) {
            row->addSpacing(4);
            MIconOptions o;
            o.icon = QStringLiteral("arrow");
            // HexRgb writes the colour without its alpha; the default right panel colour becomes
            // "#1677ff".
            o.fill = color.name(QColor::HexRgb);
            o.width = 14;
            o.height = 14;
            auto* icon = new MIcon(MIcon::defaultVariant(), o, QVariantMap(), this);
            icon->setObjectName(QStringLiteral("m-tabs-right-arrow"));
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(icon);
        }
        setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }

protected:
    // Accepting the press keeps it from passing on to the parent and brings the matching release
    // to this widget.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        // Dragging off the link before letting go cancels the tap. A disabled link still consumes
        // the mouse events but calls nothing.
        if (!disabled_ && onTap_ && rect().contains(e->position().toPoint())) onTap_();
    }

private:
    bool disabled_;
    std::function<void()> onTap_;
};

// Style for an embedded settings row that brings no style of its own. The token names are left
// unresolved here, and buildRightComponent replaces the height and horizontal padding before use.
VariantConfig builtInSettingsRow() {
    const QString none = QStringLiteral("spacing.semantic.alias.none");
    const QString border = QStringLiteral("color.semantic.type_border_color.default");
    const QString brand = QStringLiteral("color.semantic.type_fg.brand");
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"),
         QVariantMap{{QStringLiteral("height"), 48},
                     {QStringLiteral("horizontalPadding"), QStringLiteral("spacing.semantic.alias.m")},
                     {QStringLiteral("verticalPadding"), none},
                     {QStringLiteral("dividerLeftPadding"), none},
                     {QStringLiteral("dividerRightPadding"), none},
                     {QStringLiteral("dividerBottomPadding"), none},
                     {QStringLiteral("gap"), QStringLiteral("spacing.semantic.alias.s")},
                     {QStringLiteral("verticalAlign"), QStringLiteral("center")}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("labelColor"), QStringLiteral("color.semantic.type_fg.default")},
                     {QStringLiteral("labelFontSize"), QStringLiteral("font_size.semantic.type.bodyText")},
                     {QStringLiteral("labelFontWeight"), QStringLiteral("weight.semantic.type.regular")},
                     {QStringLiteral("showDivider"), true},
                     {QStringLiteral("dividerColor"), border},
                     {QStringLiteral("disabledOpacity"), 0.5},
                     {QStringLiteral("borderWidth"), QStringLiteral("border_width.semantic.alias.none")},
                     {QStringLiteral("borderColor"), border}}},
        {QStringLiteral("ItemDefaults"), QVariantMap()},
        {QStringLiteral("Item"),
         QVariantList{QVariantMap{{QStringLiteral("trailingType"), QStringLiteral("arrow")},
                                  {QStringLiteral("textFontSize"), QStringLiteral("font_size.semantic.type.bodyText")},
                                  {QStringLiteral("textFontWeight"), QStringLiteral("weight.semantic.type.regular")},
                                  {QStringLiteral("textColor"), QStringLiteral("#909399")},
                                  {QStringLiteral("gap"), QStringLiteral("spacing.semantic.alias.s")},
                                  {QStringLiteral("arrowSize"), 14},
                                  {QStringLiteral("arrowAsset"), QStringLiteral("arrow")},
                                  {QStringLiteral("arrowColor"), QStringLiteral("#909399")},
                                  {QStringLiteral("switchActiveColor"), brand},
                                  {QStringLiteral("switchTrackColor"), border},
                                  {QStringLiteral("switchBorderColor"), border},
                                  {QStringLiteral("switchInactiveThumbColor"), border},
                                  {QStringLiteral("switchActiveTrackColor"), brand}}}},
    });
}

// Style for an embedded action item without its own style. Unlike the settings row, its layout is
// used unchanged.
VariantConfig builtInActionItem() {
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"), QVariantMap{{QStringLiteral("gap"), QStringLiteral("spacing.semantic.alias.xs")},
                                               {QStringLiteral("iconSize"), 16},
                                               {QStringLiteral("padding"), QStringLiteral("0")}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("textColor"), QStringLiteral("color.semantic.type_fg.brand")},
                     {QStringLiteral("iconColor"), QStringLiteral("color.semantic.type_fg.brand")},
                     {QStringLiteral("fontSize"), 14},
                     {QStringLiteral("backgroundColor"), QStringLiteral("color.semantic.type_bg.danger")},
                     {QStringLiteral("disabledOpacity"), 0.5}}},
        {QStringLiteral("ItemDefaults"),
         QVariantMap{{QStringLiteral("borderRadius"), QStringLiteral("radius.semantic.alias.medium")},
                     {QStringLiteral("horizontalPadding"), QStringLiteral("spacing.semantic.alias.l")},
                     {QStringLiteral("verticalPadding"), QStringLiteral("spacing.semantic.alias.s")},
                     {QStringLiteral("fontWeight"), QStringLiteral("weight.semantic.type.regular")},
                     {QStringLiteral("width"), QString()},
                     {QStringLiteral("height"), QString()}}},
    });
}

}  // namespace

double tabsRightComponentWidth(const QVariantMap& props) {
    return numberOf(props.value(QStringLiteral("width"))).value_or(160);
}

LoginTabLabel::LoginTabLabel(QString text, bool active, const MTabsLook& look, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), active_(active), look_(look), ticker_(new Ticker(this)) {
    setAccessibleName(text_);
    // A new tab starts with its underline in the final state, so the first display does not
    // animate.
    shownWidth_ = active ? kUnderline : 0;
    connect(ticker_, &Ticker::tick, this, &LoginTabLabel::step);
}

// Rebuilds call this for each kept tab, so the early return keeps an unchanged state from
// restarting an animation. The new run starts from the width drawn now: a tab switched off at 12
// px shrinks from 12, without a jump to 24.
void LoginTabLabel::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    fromWidth_ = shownWidth_;
    ticker_->start();
    update();
}

// Linear growth or shrinking over 120 ms. From 0 to 24 px, 30 ms gives t = 0.25 and a width of 6;
// from 24 to 0, 90 ms also gives 6. The cap at 1 makes a late tick land exactly on the target.
void LoginTabLabel::step() {
    const double t = std::min(1.0, double(ticker_->elapsedMs()) / kUnderlineMs);
    const double target = active_ ? kUnderline : 0;
    shownWidth_ = fromWidth_ + (target - fromWidth_) * t;
    if (t >= 1) ticker_->stop();
    update();
}

// A short text still gets room for the whole underline: 10 px of text gives a width of 24. With
// the default look the height is 21 + 4 + 2 = 27.
QSize LoginTabLabel::sizeHint() const {
    const double w = QFontMetricsF(tabFont(font())).horizontalAdvance(text_);
    return QSize(int(std::ceil(std::max(w, kUnderline))),
                 int(std::ceil(kTextLine + look_.indicatorGap + look_.indicatorHeight)));
}

void LoginTabLabel::mousePressEvent(QMouseEvent* e) {
    // An ignored press moves on to the parent widget, so a disabled tab does not swallow it.
    if (tappable_) e->accept();
    else e->ignore();
}

void LoginTabLabel::mouseReleaseEvent(QMouseEvent* e) {
    if (!tappable_) {
        e->ignore();
        return;
    }
    e->accept();
    // The release must still be inside the tab, so dragging away cancels the tap.
    if (rect().contains(e->position().toPoint())) emit tapped();
}

void LoginTabLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = tabFont(font());
    const QFontMetricsF fm(f);
    // Everything is placed upwards from the bottom edge, so spare height ends up above the text.
    // At 27 px with the default look the underline starts at 25 and the text line at 0.
    const double bottom = height();
    const double lineTop = bottom - look_.indicatorHeight;
    const double textTop = lineTop - look_.indicatorGap - kTextLine;
    p.setFont(f);
    p.setPen(active_ ? look_.active : look_.inactive);
    const QString shown = fm.elidedText(text_, Qt::ElideRight, width());
    p.drawText(
        QPointF((width() - fm.horizontalAdvance(shown)) / 2, textTop + (kTextLine - fm.height()) / 2 + fm.ascent()),
        shown);
    // A width this close to zero is treated as no underline.
    if (shownWidth_ > 0.01) {
        QColor c = look_.active;
        // A tab losing its active state fades while it shrinks: at 12 of 24 px its alpha is
        // halved. A growing underline keeps the full colour.
        if (!active_) c.setAlphaF(c.alphaF() * (shownWidth_ / kUnderline));
        p.fillRect(QRectF((width() - shownWidth_) / 2, lineTop, shownWidth_, look_.indicatorHeight), c);
    }
}

MTabs::MTabs(MTabsVariantConfig variant, MTabsInputs inputs, QWidget* parent)
    : QWidget(parent), variant_(std::move(variant)), inputs_(std::move(inputs)) {
    // The area must exist before the build, which makes it the parent of the labels.
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("m-tabs-area"));
    build(false);
}

void MTabs::setInputs(MTabsVariantConfig variant, MTabsInputs inputs) {
    // Compare before inputs_ is overwritten. Equal lists mean the same texts in the same order, so
    // the existing labels can be matched by index.
    const bool keep = inputs.labels == inputs_.labels;
    variant_ = std::move(variant);
    inputs_ = std::move(inputs);
    build(keep);
}

// A plain right text takes precedence: prefix and highlight count only while it is empty.
bool MTabs::isSegmented() const {
    return inputs_.rightPanelText.isEmpty() &&
           (!inputs_.rightPanelPrefixText.isEmpty() || !inputs_.rightPanelHighlightText.isEmpty());
}

bool MTabs::hasRightContent() const {
    return !inputs_.rightComponent.isEmpty() || isSegmented() || !inputs_.rightPanelText.isEmpty();
}

// Refreshes everything from variant_ and inputs_, which must already hold the new values. The look
// comes first because the labels, the right panel and the final relayout depend on it. keepTabs
// may be true only when the labels are unchanged, since kept tabs do not receive a new text.
void MTabs::build(bool keepTabs) {
    const ThemeResolver r(inputs_.theme);
    const QVariantMap& l = variant_.layout();
    const QVariantMap& a = variant_.appearance();
    auto L = [&](const char* k) { return l.value(QString::fromLatin1(k)); };
    auto A = [&](const char* k) { return a.value(QString::fromLatin1(k)); };
    look_ = MTabsLook();
    // The raw height is kept next to the resolved one because an embedded settings row takes it as
    // a layout value.
    look_.heightValue = isNone(L("height")) ? QVariant(32) : L("height");
    // With "auto" the content decides the height, and the resolved number below is not used for
    // sizing.
    look_.natural = textOf(L("height")) == QLatin1String("auto");
    look_.height = r.resolveDimension(L("height")).value_or(32);
    look_.tabGap = r.resolveDimension(L("tabGap")).value_or(20);
    look_.indicatorHeight = r.resolveDimension(L("indicatorHeight")).value_or(2);
    look_.indicatorGap = r.resolveDimension(L("indicatorGap")).value_or(4);
    look_.rightGap = r.resolveDimension(L("rightGap")).value_or(8);
    look_.horizontalPadding = r.resolveDimension(L("horizontalPadding")).value_or(0);
    look_.verticalPadding = r.resolveDimension(L("verticalPadding")).value_or(0);
    look_.align = textOf(L("hasRightComponentAlign"));
    look_.active = r.resolveColor(A("activeColor")).value_or(QColor(0xFF1677FFu));
    look_.inactive = r.resolveColor(A("inactiveColor")).value_or(QColor(0xFF8C8C8Cu));
    // Falls back to the active colour just resolved, so it has to come after it.
    look_.rightPanel = r.resolveColor(A("rightPanelColor")).value_or(look_.active);
    look_.rightPrefix = r.resolveColor(A("rightPanelPrefixColor")).value_or(QColor(0xFF1F1F1Fu));
    look_.disabledOpacity = numberOf(A("disabledOpacity")).value_or(0.5);

    if (!keepTabs) {
        // Deletion is deferred because a tab's own tap signal may have led to this rebuild; the
        // label must outlive its handler.
        for (LoginTabLabel* t : tabs_) t->deleteLater();
        tabs_.clear();
    }
    for (int i = 0; i < inputs_.labels.size(); ++i) {
        const bool active = i == inputs_.activeIndex;
        // value() gives null for an index beyond the list, which leads to a new label below.
        LoginTabLabel* tab = keepTabs ? tabs_.value(i) : nullptr;
        if (tab) {
            tab->look_ = look_;
            tab->setActive(active);
        } else {
            tab = new LoginTabLabel(inputs_.labels[i], active, look_, area_);
            tabs_.append(tab);
            // The connection holds the index and reads inputs_ at tap time, so a kept tab uses the
            // latest callback and disabled state without being reconnected.
            connect(tab, &LoginTabLabel::tapped, this, [this, i] {
                if (!inputs_.disabled && inputs_.onTabChanged) inputs_.onTabChanged(i);
            });
        }
        // The identifier list may be shorter than the labels or hold gaps; the first tab is then
        // named "m-tabs-tab-0".
        const std::optional<QString> id = i < inputs_.tabIdentifiers.size() ? inputs_.tabIdentifiers[i] : std::nullopt;
        tab->setObjectName(id.value_or(QStringLiteral("m-tabs-tab-%1").arg(i)));
        tab->tappable_ = !inputs_.disabled;
        tab->setCursor(inputs_.disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // A child created after its parent became visible stays hidden until it is shown.
        tab->show();
    }

    if (right_) {
        // deleteLater acts only once control returns to the event loop, so the old panel is hidden
        // now to keep it from showing beside the new one.
        right_->hide();
        right_->deleteLater();
        right_ = nullptr;
    }
    if (hasRightContent()) {
        right_ = buildRight();
        right_->show();
    }

    if (inputs_.disabled) {
        // The widget takes ownership of the effect and deletes the previous one. Passing null
        // removes it and restores full opacity.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(look_.disabledOpacity);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
    if (!look_.natural) {
        setFixedHeight(int(std::lround(look_.height)));
    } else {
        // Lifts the limits that an earlier build with a fixed height may have left on this widget.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateGeometry();
    // A rebuild can change texts and gaps without changing the bar's size. No resize event would
    // follow then, so the children are placed here.
    relayout();
}

// The link is returned without a parent; the caller must give it one, through a layout or
// setParent.
QWidget* MTabs::buildLink(const QString& text) {
    auto* link =
        new TabsLink(text, inputs_.showArrow, look_.rightPanel, inputs_.disabled, inputs_.onRightPanelTap, nullptr);
    link->setObjectName(inputs_.rightPanelIdentifier.value_or(QStringLiteral("m-tabs-right-link")));
    return link;
}

// An embedded component comes first, then prefix with highlight, then the plain link. The last
// case relies on build having checked hasRightContent.
QWidget* MTabs::buildRight() {
    if (!inputs_.rightComponent.isEmpty()) {
        QWidget* w = buildRightComponent();
        // Changing the parent hides a widget, so build has to show the panel afterwards.
        w->setParent(this);
        return w;
    }
    if (isSegmented()) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("m-tabs-right-segmented"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        if (!inputs_.rightPanelPrefixText.isEmpty()) {
            auto* prefix = new LineText(inputs_.rightPanelPrefixText, look_.rightPrefix, row);
            prefix->setObjectName(QStringLiteral("m-tabs-right-prefix"));
            h->addWidget(prefix);
        }
        // The gap belongs between two texts, so a lone prefix or highlight gets none.
        if (!inputs_.rightPanelPrefixText.isEmpty() && !inputs_.rightPanelHighlightText.isEmpty()) h->addSpacing(4);
        if (!inputs_.rightPanelHighlightText.isEmpty()) h->addWidget(buildLink(inputs_.rightPanelHighlightText));
        return row;
    }
    QWidget* link = buildLink(inputs_.rightPanelText);
    link->setParent(this);
    return link;
}

// Picks the widget by component name, and another name becomes plain text. The result has no
// parent yet; buildRight sets it.
QWidget* MTabs::buildRightComponent() {
    const QVariantMap& c = inputs_.rightComponent;
    const QString name = textOf(c.value(QStringLiteral("componentName")));
    const QVariantMap props = asJsonMap(c.value(QStringLiteral("props")));
    const QVariantMap style = asJsonMap(c.value(QStringLiteral("styleVariant")));
    const QVariant variantId = c.value(QStringLiteral("selectedVariantId"));
    const std::optional<QString> id = isNone(variantId) ? std::nullopt : std::optional<QString>(textOf(variantId));
    if (name == QLatin1String("MSettingsItem")) {
        const VariantConfig base = style.isEmpty() ? builtInSettingsRow() : VariantConfig::fromJson(style);
        QVariantMap layout = base.layout();
        // The embedded row follows the bar's height whatever its own style says. Its horizontal
        // padding is 0 unless the props set one, which lets it end flush with the bar.
        layout.insert(QStringLiteral("height"), look_.heightValue);
        const QVariant pad = props.value(QStringLiteral("horizontalPadding"));
        layout.insert(QStringLiteral("horizontalPadding"), isNone(pad) ? QVariant(0) : pad);
        const auto variant = MSettingsItemVariantConfig::fromVariantConfig(base.copyWith(layout));
        MSettingsItemInputs in;
        in.label = parseSettingsItemLabel(props);
        // No variant is passed for the texts, so they come from the props alone. The trailing type
        // below does get the variant; with the built-in style, its first item supplies "arrow".
        in.value = parseSettingsItemValue(props, nullptr);
        in.renderText = parseSettingsItemRenderText(props, nullptr);
        in.enabled = parseSettingsItemEnabled(props);
        in.actionText = parseSettingsItemActionText(props);
        in.showActionArrow = parseSettingsItemShowActionArrow(props);
        in.loading = parseSettingsItemLoading(props);
        in.trailingType = parseSettingsItemTrailingType(props, &variant);
        in.switchValue = parseSettingsItemSwitchValue(props);
        // The parser treats a missing "showDivider" as on, so the contains check is what keeps the
        // divider off by default here.
        in.showDivider = props.contains(QStringLiteral("showDivider")) && parseSettingsItemShowDivider(props);
        in.arrowAsset = QStringLiteral("arrow");
        in.theme = inputs_.theme;
        auto* row = new MSettingsItem(variant, std::move(in));
        row->setObjectName(QStringLiteral("m-tabs-right-settings-item"));
        // Fixing the width makes minimum and maximum equal, which relayout takes as the sign to
        // use it instead of the size hint.
        row->setFixedWidth(int(std::lround(tabsRightComponentWidth(props))));
        return row;
    }
    if (name == QLatin1String("MActionItem")) {
        const VariantConfig base = style.isEmpty() ? builtInActionItem() : VariantConfig::fromJson(style);
        auto* item = new MActionItem(MActionItemVariantConfig::fromVariantConfig(base), parseActionItemText(props, id),
                                     parseActionItemIcon(props, id), parseActionItemDisabled(props), inputs_.theme);
        item->setObjectName(QStringLiteral("m-tabs-right-action-item"));
        return item;
    }
    QString text;
    // The first key that is not none ends the search, even if its text turns out empty.
    for (const char* key : {"text", "label", "title"}) {
        const QVariant v = props.value(QString::fromLatin1(key));
        if (!isNone(v)) {
            text = textOf(v);
            break;
        }
    }
    auto* plain = new LineText(text, look_.rightPrefix, nullptr);
    plain->setObjectName(QStringLiteral("m-tabs-right-text"));
    // A fixed size of 0 makes relayout reserve no width for an empty text; the right gap is still
    // counted.
    if (text.isEmpty()) plain->setFixedSize(0, 0);
    return plain;
}

double MTabs::tabsNaturalWidth() const {
    double w = 0;
    // The gap is added before each tab but the first: widths of 60 and 80 with a gap of 20 give
    // 160.
    for (int i = 0; i < tabs_.size(); ++i) w += tabs_[i]->sizeHint().width() + (i > 0 ? look_.tabGap : 0);
    return w;
}

double MTabs::tabsHeight() const { return kTextLine + look_.indicatorGap + look_.indicatorHeight; }

// A fixed height already includes the vertical padding, so the padding is added only when the
// content sets the height.
QSize MTabs::sizeHint() const {
    double w = tabsNaturalWidth() + 2 * look_.horizontalPadding;
    double h = tabsHeight();
    if (right_) {
        w += look_.rightGap + right_->sizeHint().width();
        h = std::max<double>(h, right_->sizeHint().height());
    }
    return QSize(int(std::ceil(w)),
                 look_.natural ? int(std::ceil(h + 2 * look_.verticalPadding)) : int(std::lround(look_.height)));
}

// Zero width lets a parent make the bar narrower than its tabs; relayout then shrinks the tab
// area.
QSize MTabs::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void MTabs::resizeEvent(QResizeEvent*) { relayout(); }

void MTabs::changeEvent(QEvent* event) {
    // The tabs are as wide as their texts in the font now in force (a theme switch changes it).
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        relayout();
    }
    QWidget::changeEvent(event);
}

// Reserves the right panel's width first, gives the tabs what remains up to their natural width,
// and spreads the leftover by alignment. Example: 300 px inside, 160 px of tabs, a 40 px panel and
// a gap of 8 leave 300 - 160 - 48 = 92 px free.
void MTabs::relayout() {
    const QRectF inner = QRectF(rect()).adjusted(look_.horizontalPadding, look_.verticalPadding,
                                                 -look_.horizontalPadding, -look_.verticalPadding);
    QSizeF rightSize;
    if (right_) {
        rightSize = QSizeF(right_->sizeHint());
        // A fixed width, as on the embedded settings row, overrides the size hint.
        if (right_->minimumWidth() == right_->maximumWidth()) rightSize.setWidth(right_->minimumWidth());
        // A panel taller than the bar is cut down to the inner height so that it stays within the
        // padding.
        rightSize.setHeight(std::min(rightSize.height(), inner.height()));
    }
    const double rightBlock = right_ ? look_.rightGap + rightSize.width() : 0;
    // Both bounds at 0 matter: a bar narrower than its right panel would otherwise yield a
    // negative area.
    const double areaW = std::max(0.0, std::min(tabsNaturalWidth(), inner.width() - rightBlock));
    const double areaH = look_.natural ? tabsHeight() : inner.height();
    const double freeW = std::max(0.0, inner.width() - areaW - rightBlock);
    double x = inner.left();
    double between = 0;
    const QString a = look_.align;
    // Left empty on purpose of the defaults: x and between already fit, and "start" must not reach
    // the last branch, which pushes the panel to the right edge.
    if (a == QLatin1String("start")) {
    } else if (a == QLatin1String("center")) {
        x += freeW / 2;
    } else if (a == QLatin1String("end")) {
        x += freeW;
    } else if ((a == QLatin1String("space-around") || a == QLatin1String("around")) && right_) {
        // A quarter of the free space goes to each outer side and half between the blocks. With 92
        // px free, the tabs start at 23, the panel at 23 + 160 + 46 + 8 = 237, and 23 px remain
        // after it.
        x += freeW / 4;
        between = freeW / 2;
    } else if (right_) {
        // An empty or unknown alignment also ends here and puts the panel at the right edge: 160 +
        // 92 + 8 = 260, plus its 40 px, makes 300. Without a panel, the tabs stay at the left.
        between = freeW;
    }
    area_->setGeometry(QRectF(x, inner.top() + (inner.height() - areaH) / 2, areaW, areaH).toRect());
    double tx = 0;
    for (LoginTabLabel* tab : tabs_) {
        const QSize s = tab->sizeHint();
        // Tabs keep their full width even if the area is narrower; the area, as their parent,
        // clips the rest. They sit on its bottom edge: a 27 px tab in a 32 px area starts at y =
        // 5.
        tab->setGeometry(int(std::lround(tx)), int(std::lround(areaH - s.height())), s.width(), s.height());
        tx += s.width() + look_.tabGap;
    }
    if (right_) {
        // The right gap is added in each alignment, so the panel keeps its distance from the tabs
        // even with no free space left.
        const double rx = x + areaW + between + look_.rightGap;
        right_->setGeometry(
            QRectF(rx, inner.top() + (inner.height() - rightSize.height()) / 2, rightSize.width(), rightSize.height())
                .toRect());
    }
}

}  // namespace vexa
