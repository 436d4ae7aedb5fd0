/*
 * Draws a device card and runs its two interactions, the action menu and the rename in place. The
 * constructor resolves variant and theme into look_ once, then rebuild() creates the child widgets
 * from look_, props_ and editing_. The action button puts a menu and a barrier into the overlay,
 * and a chosen entry comes back through closeActionMenu(), which calls the unbind callback or
 * starts a rename. A rename swaps the name for a field by rebuilding; commitRename() checks the
 * text, rebuilds again and only then reports the name. Pointers to the child widgets hold only
 * until the next rebuild().
 */
#include "vexa_components/components/m_info_card/m_info_card.h"

#include "kit/overlay.h"
#include "kit/translations.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/tap_button.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/tip_bubble.h"
#include "vexa_components/vexa/core/values.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vexa {

namespace {

// A plain area that runs an action when tapped.
class Tappable : public QWidget {
public:
    Tappable(std::function<void()> action, QWidget* parent = nullptr) : QWidget(parent), action_(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepting the press makes this widget the mouse grabber, so the matching release arrives
    // here and the press does not travel on to the parent.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        // A tap counts only when the left button is released inside the area, so dragging off
        // before letting go cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) {
            // The action may lead to the removal of this widget, as closing the menu does with its
            // barrier, so a local copy keeps the callable alive while it runs.
            auto action = action_;
            action();
        }
    }

private:
    std::function<void()> action_;
};

// The outline badge of the current device.
class Badge : public QWidget {
public:
    Badge(const QString& text, QColor border, QColor textColor, QWidget* parent) : QWidget(parent), text_(text) {
        border_ = border;
        color_ = textColor;
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
        // The width is the text's advance rounded up, plus 12 for padding and 2 for the border: an
        // advance of 40.3 gives 41 + 14 = 55. It is measured once, with the same 11 px font that
        // paintEvent() draws with.
        setFixedSize(int(std::ceil(QFontMetricsF(f).horizontalAdvance(text_))) + 12 + 2, 20);
        setAccessibleName(text_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border_, 0.8));
        // The inset of 0.4 is half the pen width, which keeps the whole stroke inside the widget
        // instead of clipping its outer half.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 4, 4);
        p.setPen(color_);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QColor border_, color_;
};

class Dot : public QWidget {
public:
    Dot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }

private:
    QColor color_;
};

MIcon* icon(const QString& name, double size, const QColor& fill, QWidget* parent) {
    MIconOptions o;
    o.icon = name;
    o.width = o.height = size;
    // Each channel is padded to two hex digits, so (0x30, 0x31, 0x33) becomes "#303133". The alpha
    // of the colour is dropped.
    o.fill = QStringLiteral("#%1%2%3")
                 .arg(fill.red(), 2, 16, QLatin1Char('0'))
                 .arg(fill.green(), 2, 16, QLatin1Char('0'))
                 .arg(fill.blue(), 2, 16, QLatin1Char('0'));
    return new MIcon(MIcon::defaultVariant(), o, {}, parent);
}

// The action menu shares the overlay layer that the tip bubbles use.
kit::OverlayLayer* tipOverlayFor(const QWidget* w) { return TipBubbleHost::overlayOf(w); }

}  // namespace

// Builds one tappable row per entry, in list order; a tap hands the entry's value to `chosen` and
// does nothing else, so closing the menu is up to the callback. An entry without an id gets a name
// made from its value, such as "info-card-menu-rename".
MInfoCardMenu::MInfoCardMenu(const QList<Entry>& entries, QColor shadow, std::function<void(const QString&)> chosen,
                             QWidget* parent)
    : QWidget(parent), shadow_(shadow) {
    setObjectName(QStringLiteral("info-card-menu"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 4, 1, 4);
    column->setSpacing(0);
    for (const Entry& e : entries) {
        const QString value = e.value;
        // Both captures are copies, because the button outlives this loop and the entry list of
        // the caller.
        auto* item = new TapButton([chosen, value] { chosen(value); }, this);
        item->setObjectName(e.id.value_or(QStringLiteral("info-card-menu-") + e.value));
        item->setAccessibleName(e.label);
        item->setFixedHeight(34);
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(0);
        const QColor color = e.danger ? QColor(0xF5, 0x6C, 0x6C) : QColor(0x30, 0x31, 0x33);
        row->addSpacing(16);
        row->addWidget(icon(e.icon, 14, color, item), 0, Qt::AlignVCenter);
        row->addSpacing(10);
        auto* label = new ElidedLabel(e.label, item);
        label->setColor(color);
        label->setFontSpec(12, 400);
        // The line height is a factor of the font size: 20 px lines at 12 px text. The 20.0 keeps
        // the division from truncating to 1.
        label->setLineHeight(20.0 / 12);
        row->addWidget(label, 1, Qt::AlignVCenter);
        column->addWidget(item);
        items_.append(item);
    }
    // The size has to be settled here, since openActionMenu() only moves the menu. Two entries
    // give a height of 4 + 34 + 34 + 4 = 76.
    adjustSize();
}

void MInfoCardMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QColor shade = shadow_;
    // The shadow is drawn at half the alpha of the given colour, so the default of 0x33 (0.2) ends
    // up at 0.1. The white fill that follows covers it except for the sliver shifted below the
    // lower edge.
    shade.setAlphaF(shade.alphaF() * 0.5);
    p.fillPath(path.translated(0, 1), shade);
    p.fillPath(path, Qt::white);
    p.strokePath(path, QPen(QColor(0xE4, 0xE7, 0xED), 1));
}

// The look must be complete and root_ must exist before rebuild() runs, as it reads the one and
// adds to the other. Later rebuilds reuse look_ and do not resolve the theme again.
MInfoCard::MInfoCard(MInfoCardVariantConfig variant, MInfoCardProps props, QVariantMap theme, MInfoCardLive live,
                     QWidget* parent)
    : QWidget(parent),
      variant_(std::move(variant)),
      props_(std::move(props)),
      theme_(std::move(theme)),
      live_(std::move(live)) {
    setObjectName(QStringLiteral("m-info-card"));
    const ThemeResolver r(theme_);
    auto lay = [&](const char* k) { return variant_.layout().value(QString::fromLatin1(k)); };
    auto app = [&](const char* k) { return variant_.appearance().value(QString::fromLatin1(k)); };
    auto dim = [&](const QVariant& v, double d) { return r.resolveDimension(v).value_or(d); };
    auto col = [&](const char* k, QColor d) { return infoCardColor(theme_, app(k), d); };
    auto boolOf = [](const QVariant& v, bool d) { return isNone(v) ? d : flagOf(v); };
    MInfoCardLook& L = look_;
    L.padding = edgeInsets(r, lay("padding")).value_or(L.padding);
    L.iconSize = dim(lay("iconSize"), 32);
    L.gap = dim(lay("gap"), 8);
    // Falls back to the gap resolved just above, not to a fixed number, so a variant that sets
    // only gap to 12 also gets 12 between header and rows. This line has to stay after the one for
    // gap.
    L.titleContentGap = dim(lay("titleContentGap"), L.gap);
    L.labelValueGap = dim(lay("labelValueGap"), 32);
    // Taken over unchecked; rebuild() knows "start" and "center" and aligns the values right for
    // anything else.
    L.rowMainAxisAlignment = textOf(lay("rowMainAxisAlignment"));
    const QString cross = textOf(lay("rowCrossAxisAlignment"));
    L.rowCrossAxis = cross == QLatin1String("start") ? Qt::AlignTop
                     : cross == QLatin1String("end") ? Qt::AlignBottom
                                                     : Qt::AlignVCenter;
    L.showActionIcon = boolOf(lay("showActionIcon"), true);
    L.showBadge = boolOf(lay("showBadge"), false);
    L.badgeActionGap = dim(lay("badgeActionGap"), 6);
    L.borderRadius = dim(app("borderRadius"), 6);
    L.borderWidth = infoCardBorderWidth(theme_, app("borderWidth"));
    L.nameFontSize = dim(app("nameFontSize"), 12);
    // valueFontSize wins, infoFontSize is read only when it is absent, and 12 applies when the
    // chosen one does not resolve.
    L.valueFontSize = dim(isNone(app("valueFontSize")) ? app("infoFontSize") : app("valueFontSize"), 12);
    L.cardColor = col("cardColor", L.cardColor);
    L.nameColor = col("nameColor", L.nameColor);
    L.labelColor = col("labelColor", L.labelColor);
    L.valueColor = col("valueColor", L.valueColor);
    L.onlineColor = col("onlineColor", L.onlineColor);
    L.borderColor = col("borderColor", L.borderColor);
    // Replaces whatever alpha the resolved colour had, so the border is drawn at 40 percent
    // opacity even when the theme gives an opaque or fainter colour.
    L.borderColor.setAlphaF(0.4f);
    // Uses the label colour as its fallback, which is why it is resolved after labelColor.
    L.actionColor = col("actionColor", L.labelColor);
    L.badgeBorderColor = col("badgeBorderColor", L.badgeBorderColor);
    L.badgeTextColor = col("badgeTextColor", L.badgeTextColor);
    L.shadowColor = r.resolveShadowColor().value_or(L.shadowColor);

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(px(L.padding.left()), px(L.padding.top()), px(L.padding.right()), px(L.padding.bottom()));
    rebuild();
}

// A card can go away in the middle of a rename or with its menu open. The application-wide filter
// must not outlive it, and the menu and barrier live in the overlay rather than under the card, so
// they are taken down here. No value is passed, so no action runs.
MInfoCard::~MInfoCard() {
    qApp->removeEventFilter(this);
    closeActionMenu();
}

// Mirrors the conditions under which openActionMenu() adds its entries, unbind being left out for
// the current device. Keep the two in step, or the button could open an empty menu.
bool MInfoCard::hasActionMenu() const {
    return props_.showRenameButton || (!props_.isCurrentDevice && props_.showUnbindButton);
}

// Discards the whole content widget and builds a new one, with the field when editing_ is set and
// the name, badge and action otherwise. Callers set editing_ and renameError_ first. root_ and its
// margins stay.
void MInfoCard::rebuild() {
    const MInfoCardLook& L = look_;
    if (editor_) {
        // Hiding a focused field makes it lose focus. Without its filter and signals the outgoing
        // field cannot trigger another commit.
        editor_->removeEventFilter(this);
        editor_->blockSignals(true);
    }
    if (content_) {
        content_->hide();
        // Deletion is deferred because a rebuild can start inside a handler of one of these
        // children, such as the field's returnPressed. Hiding at once takes the old content out of
        // the layout meanwhile.
        content_->deleteLater();
    }
    // Parts that the chosen branch does not create must read as null, both for the accessors and
    // for checks such as the one on action_ in openActionMenu().
    editor_ = nullptr;
    errorLabel_ = nullptr;
    name_ = nullptr;
    badge_ = action_ = spinner_ = dot_ = nullptr;
    values_.clear();
    labels_.clear();

    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("info-card-content"));
    root_->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    auto* iconBox = new QWidget(content_);
    iconBox->setFixedSize(px(L.iconSize), px(L.iconSize));
    const QString iconName =
        props_.icon.isEmpty() ? infoCardDeviceIconName(props_.deviceType, props_.isApp) : props_.icon;
    deviceIcon_ = icon(iconName, L.iconSize, L.actionColor, iconBox);
    deviceIcon_->setObjectName(props_.deviceTypeSemanticIdentifier.value_or(QStringLiteral("info-card-device-icon")));
    deviceIcon_->setAccessibleName(props_.deviceTypeSemanticValue.isEmpty() ? iconName
                                                                            : props_.deviceTypeSemanticValue);
    if (props_.showOnlineIndicator && props_.isOnline) {
        dot_ = new Dot(L.onlineColor, iconBox);
        dot_->setObjectName(props_.onlineIndicatorSemanticIdentifier.value_or(QStringLiteral("info-card-online")));
        // Places the 7 px dot in the top right corner of the icon: with a 32 px icon its x is 25.
        dot_->move(iconBox->width() - 7, 0);
        dot_->raise();
    }
    header->addWidget(iconBox, 0, Qt::AlignVCenter);
    header->addSpacing(px(L.gap));
    if (editing_) {
        auto* editorColumn = new QVBoxLayout;
        editorColumn->setSpacing(0);
        editor_ = new QLineEdit(content_);
        editor_->setObjectName(props_.renameInputSemanticIdentifier.value_or(QStringLiteral("info-card-rename-input")));
        editor_->setFixedHeight(28);
        QFont f = editor_->font();
        f.setPixelSize(std::max(1, px(L.nameFontSize)));
        f.setWeight(QFont::Medium);
        editor_->setFont(f);
        editor_->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid #D9DDE5;border-radius:4px;padding:0 10px;"
                                              "color:%1;background:transparent;}"
                                              "QLineEdit:focus{border-color:#1677FF;}")
                                   .arg(L.nameColor.name()));
        // commitRename() reads the name from the controller and not from the field, so typed text
        // has to reach the controller through this binding.
        if (live_.renameController) {
            auto* binding = new LineEditBinding(editor_, live_.renameController, editor_);
            Q_UNUSED(binding);
        }
        connect(editor_, &QLineEdit::returnPressed, this, &MInfoCard::commitRename);
        // Lets eventFilter() see the field lose focus, which commits the rename just as Enter
        // does.
        editor_->installEventFilter(this);
        editorColumn->addWidget(editor_);
        errorLabel_ = new ElidedLabel(renameError_.value_or(QString()), content_);
        errorLabel_->setObjectName(QStringLiteral("info-card-rename-error"));
        errorLabel_->setColor(QColor(0xF5, 0x6C, 0x6C));
        errorLabel_->setFontSpec(11, 400);
        errorLabel_->setContentsMargins(0, 2, 0, 0);
        // Normally starts hidden, since enterRename() clears the error before rebuilding;
        // commitRename() later fills and shows this label in place.
        errorLabel_->setVisible(renameError_ && !renameError_->isEmpty());
        editorColumn->addSpacing(0);
        editorColumn->addWidget(errorLabel_);
        header->addLayout(editorColumn, 1);
    } else {
        name_ = new AnchoredTipText(props_.deviceName, content_, content_);
        name_->setObjectName(props_.deviceNameSemanticIdentifier.value_or(QStringLiteral("info-card-name")));
        name_->setAccessibleName(props_.deviceName);
        name_->setTextStyle(L.nameColor, L.nameFontSize, 500, 22, Qt::AlignLeft);
        header->addWidget(name_, 1, Qt::AlignVCenter);
        const bool showBadge = L.showBadge && props_.isCurrentDevice;
        // Loading claims the action slot even when there is no menu. In that case the spinner is
        // shown and action_ stays null, so openActionMenu() returns early.
        const bool showAction = props_.isLoading || (L.showActionIcon && hasActionMenu());
        // One gap follows the name if anything comes after it, and a second one separates badge
        // and action when both are present.
        if (showBadge || showAction) header->addSpacing(px(L.badgeActionGap));
        if (showBadge) {
            badge_ = new Badge(props_.currentDeviceLabel, L.badgeBorderColor, L.badgeTextColor, content_);
            badge_->setObjectName(props_.currentDeviceSemanticIdentifier.value_or(QStringLiteral("info-card-badge")));
            header->addWidget(badge_, 0, Qt::AlignVCenter);
            if (showAction) header->addSpacing(px(L.badgeActionGap));
        }
        if (props_.isLoading) {
            MIconOptions o;
            o.icon = QStringLiteral("loading");
            o.width = o.height = 14;
            o.spin = true;
            o.fill = L.actionColor.name();
            spinner_ = new MIcon(MIcon::defaultVariant(), o, {}, content_);
            spinner_->setObjectName(QStringLiteral("info-card-spinner"));
            header->addWidget(spinner_, 0, Qt::AlignVCenter);
        } else if (showAction) {
            // With neither an unbind callback nor a rename controller no entry could do anything,
            // so the icon is shown without a button around it.
            if (!live_.onUnbind && !live_.renameController) {
                action_ = icon(props_.actionIcon, 20, L.actionColor, content_);
            } else {
                auto* button = new TapButton([this] { openActionMenu(); }, content_);
                button->setAccessibleName(kit::tr(QStringLiteral("more")));
                button->setFixedSize(20, 20);
                auto* l = new QHBoxLayout(button);
                l->setContentsMargins(0, 0, 0, 0);
                l->addWidget(icon(props_.actionIcon, 20, L.actionColor, button), 0, Qt::AlignCenter);
                action_ = button;
            }
            action_->setObjectName(
                props_.actionButtonSemanticIdentifier.value_or(QStringLiteral("info-card-action-button")));
            header->addWidget(action_, 0, Qt::AlignVCenter);
        }
    }
    column->addLayout(header);
    column->addSpacing(px(L.titleContentGap));

    // Rows.
    QWidget* rowsHost = content_;
    QVBoxLayout* rows = nullptr;
    // While editing, and only if an identifier is given, the rows sit in a tappable block, so a
    // tap on them commits the rename. Otherwise they go straight into the column.
    if (editing_ && props_.renameBlurTargetSemanticIdentifier) {
        auto* block = new Tappable([this] { commitRename(); }, content_);
        block->setCursor(Qt::ArrowCursor);
        block->setObjectName(*props_.renameBlurTargetSemanticIdentifier);
        rows = new QVBoxLayout(block);
        rows->setContentsMargins(0, 0, 0, 0);
        column->addWidget(block);
        rowsHost = block;
    } else {
        rows = new QVBoxLayout;
        column->addLayout(rows);
    }
    rows->setSpacing(px(L.gap));
    const Qt::Alignment valueAlign = L.rowMainAxisAlignment == QLatin1String("start")    ? Qt::AlignLeft
                                     : L.rowMainAxisAlignment == QLatin1String("center") ? Qt::AlignHCenter
                                                                                         : Qt::AlignRight;
    auto addRow = [&](const QString& label, const QString& value, const std::optional<QString>& id) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* l = new ElidedLabel(label + props_.labelSuffix, rowsHost);
        l->setColor(L.labelColor);
        l->setFontSpec(L.valueFontSize, 400);
        // Dividing by the font size keeps the line at 20 px for any size: 20.0 / 14 is about 1.43.
        // It matches the fixed 20 given to the value below.
        l->setLineHeight(20.0 / L.valueFontSize);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The label keeps its full width, suffix included, so when space runs short it is the
        // value that gets cut.
        l->setFixedWidth(l->sizeHint().width());
        row->addWidget(l, 0, L.rowCrossAxis);
        row->addSpacing(px(L.labelValueGap));
        auto* v = new AnchoredTipText(value, content_, rowsHost);
        v->setObjectName(id.value_or(QString()));
        v->setTextStyle(L.valueColor, L.valueFontSize, 400, 20, valueAlign);
        row->addWidget(v, 1, L.rowCrossAxis);
        rows->addLayout(row);
        labels_.append(l);
        values_.append(v);
    };
    addRow(props_.serialNumberLabel, props_.serialNumber, props_.serialNumberSemanticIdentifier);
    addRow(props_.osVersionLabel, props_.osVersion, props_.osVersionSemanticIdentifier);
    // Serial number and OS rows appear even when their values are empty; this row needs both the
    // flag and a non-empty version.
    if (props_.showClientVersion && !props_.clientVersion.isEmpty())
        addRow(props_.clientVersionLabel, props_.clientVersion, props_.clientVersionSemanticIdentifier);
    // A widget added to a parent that is already visible stays hidden until shown, which is the
    // case for each rebuild after the card has appeared.
    content_->show();
}

void MInfoCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A negative width counts as no border. The path is inset by half the width, so a 1 px stroke
    // runs 0.5 px inside the edge and is not clipped.
    const double bw = look_.borderWidth > 0 ? look_.borderWidth : 0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), look_.borderRadius,
                        look_.borderRadius);
    p.fillPath(path, look_.cardColor);
    if (bw > 0) p.strokePath(path, QPen(look_.borderColor, bw));
}

// Does nothing without an overlay, without a visible action button or while a menu is already
// open, so repeated calls do not stack menus.
void MInfoCard::openActionMenu() {
    kit::OverlayLayer* layer = tipOverlayFor(this);
    if (!layer || !layer->parentWidget() || !action_ || !action_->isVisible() || menu_) return;
    QWidget* host = layer->parentWidget();
    const QRect button(host->mapFromGlobal(action_->mapToGlobal(QPoint(0, 0))), action_->size());
    // Aligns the menu's right edge with the button's, then clamps it to the host. QRect::right()
    // is one less than the true edge, hence the + 1: a 20 px button at x 300 gives 319 + 1 - 165 =
    // 155, and one at x 100 gives -45, which becomes 0.
    const int left = clampSafe(button.right() + 1 - MInfoCardMenu::kWidth, 0, host->width() - MInfoCardMenu::kWidth);
    const int top = button.bottom() + 1;
    QList<MInfoCardMenu::Entry> entries;
    if (props_.showRenameButton)
        entries.append({QStringLiteral("rename"), QStringLiteral("edit"), props_.renameLabel,
                        props_.renameMenuItemSemanticIdentifier, false});
    if (props_.showUnbindButton && !props_.isCurrentDevice)
        entries.append({QStringLiteral("unbind"), QStringLiteral("delete"), props_.unbindLabel,
                        props_.unbindMenuItemSemanticIdentifier, true});
    // The overlay holds these callbacks, so they keep a guarded pointer and do nothing once the
    // card is gone.
    QPointer<MInfoCard> self(this);
    // Fills the host behind the menu, so a tap beside the menu closes it without choosing anything
    // and does not reach the widgets below.
    auto* barrier = new Tappable([self] {
        if (self) self->closeActionMenu();
    });
    barrier->setObjectName(QStringLiteral("info-card-menu-barrier"));
    barrier->setCursor(Qt::ArrowCursor);
    menuBarrier_ = barrier;
    menuLayer_ = layer;
    menu_ = new MInfoCardMenu(entries, look_.shadowColor, [self](const QString& value) {
        if (self) self->closeActionMenu(value);
    });
    // The barrier goes in before the menu because it covers the whole host; the menu has to lie
    // over it to receive its own taps.
    layer->addEntry(barrier);
    barrier->setGeometry(host->rect());
    layer->addEntry(menu_);
    menu_->move(left, top);
    // Opened from the keyboard: the keyboard moves on to the first entry.
    if (action_->hasFocus())
        if (auto* first = menu_->findChild<QAbstractButton*>()) first->setFocus(Qt::TabFocusReason);
}

// Takes the menu down first and then acts on the value, if there is one. The optional holds its
// own copy of the text, so it stays readable after the tapped entry is removed. Calling it with no
// menu open is harmless.
void MInfoCard::closeActionMenu(const std::optional<QString>& value) {
    kit::OverlayLayer* layer = menuLayer_;
    for (QWidget* w : {static_cast<QWidget*>(menu_.data()), menuBarrier_.data()}) {
        if (!w) continue;
        if (layer) layer->removeEntry(w);
        else w->deleteLater();
    }
    menu_ = nullptr;
    menuBarrier_ = nullptr;
    if (!value) return;
    if (*value == QLatin1String("rename")) {
        if (live_.renameController) enterRename();
    } else if (*value == QLatin1String("unbind")) {
        // Stays the last step, as nothing of the card is touched after the callback returns.
        if (live_.onUnbind) live_.onUnbind();
    }
}

void MInfoCard::enterRename() {
    if (!live_.renameController) return;
    // The controller gets the current name before rebuild() binds a new field to it, replacing
    // text left from an earlier attempt.
    live_.renameController->setText(props_.deviceName);
    editing_ = true;
    renameError_.reset();
    rebuild();
    // Filtering the whole application is what lets the card notice presses on widgets outside
    // itself. endEditing() and the destructor take the filter off again.
    qApp->installEventFilter(this);
    QPointer<MInfoCard> self(this);
    // Focus is set from the event loop, after the menu tap that led here has been handled. The
    // rename may have ended by then, so the field is checked again.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->editor_) return;
        self->editor_->setFocus(Qt::OtherFocusReason);
        self->editor_->setCursorPosition(static_cast<int>(self->editor_->text().size()));
    });
}

void MInfoCard::endEditing() {
    // Cleared before rebuild() so that it builds the name again, and so that a commit still
    // waiting in the queue returns at once.
    editing_ = false;
    renameError_.reset();
    qApp->removeEventFilter(this);
    rebuild();
}

// Enter, loss of focus, a press elsewhere and a tap on the rows all end up here, and one click can
// cause several of them. The first call that ends the rename clears editing_, and the rest fall
// through this check.
void MInfoCard::commitRename() {
    if (!editing_) return;
    const QString name = live_.renameController ? live_.renameController->text().trimmed() : QString();
    // An empty or unchanged name, compared without surrounding spaces, ends the rename with no
    // callback: " Pad " against "Pad" counts as unchanged. A missing controller reads as empty.
    if (name.isEmpty() || name == props_.deviceName.trimmed()) {
        endEditing();
        return;
    }
    if (live_.nameValidator) {
        const std::optional<QString> error = live_.nameValidator(name);
        if (error && !error->isEmpty()) {
            renameError_ = error;
            // The label is updated in place, since a rebuild would replace the field and lose the
            // cursor position. editing_ stays set, so the user can correct the name.
            if (errorLabel_) {
                errorLabel_->setText(*error);
                errorLabel_->show();
            }
            return;
        }
    }
    // The field is gone before the callback runs, and nothing of the card is used after it. The
    // card does not store the new name; it goes on showing props_.deviceName.
    endEditing();
    if (live_.onRenameDevice) live_.onRenameDevice(props_.deviceId, name);
}

// Serves as the field's own filter and as the application's, so one FocusOut can pass through
// twice; the editing_ check in commitRename() absorbs the repeat. It only observes, and the event
// goes on to its receiver.
bool MInfoCard::eventFilter(QObject* watched, QEvent* event) {
    if (editing_ && watched == editor_ && event->type() == QEvent::FocusOut) {
        // Queued because a commit can rebuild the card, which must not happen while the field is
        // still handling this event.
        QMetaObject::invokeMethod(this, &MInfoCard::commitRename, Qt::QueuedConnection);
    } else if (editing_ && event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && editor_) {
        // A tap outside the field ends the rename.
        auto* w = dynamic_cast<QWidget*>(watched);
        // Presses in the field or its children keep the rename open, and presses in other windows
        // are ignored here.
        if (w != editor_ && !editor_->isAncestorOf(w) && w->window() == window())
            QMetaObject::invokeMethod(this, &MInfoCard::commitRename, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vexa
