/*
 * Draws the home page's rail and reports what the user does on it. Clicks go straight out through
 * the callbacks and change no selection here; the owner answers with setSelectedIndex(), which
 * stores the index and calls rebuild(). That method is the one place where selection, pressed
 * flags and language are pushed into the child buttons, so a change to any of them has to end
 * there. Hover takes another path: a destination button emits hoverChanged, and the rail shows or
 * hides a single tooltip shared by the destinations.
 */
#include "shared/modules/home_nav/common_home_nav_bar.h"

#include "shared/models/manager_config.h"
#include "shared/modules/home_nav/svg_image.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/translations.h"

#include <QEnterEvent>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace doro {

namespace {

const QColor kIconColor = QColor::fromRgba(0xFF111111);
constexpr int kRailWidth = 42;
constexpr int kIconSize = 20;

QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(opacity);
    return c;
}

// Object names for the destination buttons; an index outside the enum gives an empty name.
QString destinationId(int index) {
    switch (static_cast<HomeNavDestination>(index)) {
        case HomeNavDestination::mySubscription:
            return QStringLiteral("home.nav.my_subscription");
        case HomeNavDestination::loginDevices:
            return QStringLiteral("home.nav.login_devices");
        case HomeNavDestination::moreSettings:
            return QStringLiteral("home.nav.more_settings");
    }
    return {};
}

// The icon is centred by halving the spare space: in a 36 by 36 button a 20 pixel icon starts at
// (8, 8). An invalid tint leaves the SVG's own colours.
void drawCentredIcon(QPainter& p, const QRect& area, const QString& file, const QColor& tint) {
    const QPixmap pixmap = renderSvg(iconResource(file), QSize(kIconSize, kIconSize), tint);
    const QPoint origin(area.x() + (area.width() - kIconSize) / 2, area.y() + (area.height() - kIconSize) / 2);
    p.drawPixmap(origin, pixmap);
}

}  // namespace

QString homeNavIconFile(HomeNavDestination destination) {
    switch (destination) {
        case HomeNavDestination::mySubscription:
            return QStringLiteral("sidebar_account_info.png");
        case HomeNavDestination::loginDevices:
            return QStringLiteral("sidebar_device.png");
        case HomeNavDestination::moreSettings:
            return QStringLiteral("sidebar_setting.png");
    }
    return {};
}

// Returns a translation key, not display text; tooltipText() translates it.
QString homeNavTooltipKey(HomeNavDestination destination, bool subscriptionEnabled) {
    switch (destination) {
        case HomeNavDestination::mySubscription:
            return subscriptionEnabled ? QStringLiteral("mySubscription") : QStringLiteral("accountDataPlan");
        case HomeNavDestination::loginDevices:
            return QStringLiteral("deviceManagement");
        case HomeNavDestination::moreSettings:
            return QStringLiteral("moreSettings");
    }
    return {};
}

HomeNavTooltip::HomeNavTooltip(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    setObjectName(QStringLiteral("home.nav.tooltip"));
    // The tooltip can overlap its button. Without this attribute it would take the pointer, the
    // button would get a leave event and the tooltip would flicker.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setTextFormat(Qt::PlainText);
    QFont font = label_->font();
    font.setPixelSize(12);
    label_->setFont(font);
    label_->setStyleSheet(QStringLiteral("color: #1D2129; background: transparent;"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(label_);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    setGraphicsEffect(shadow);
    hide();
}

QString HomeNavTooltip::text() const { return label_->text(); }

// Places the tooltip in its parent's coordinates, so the anchor must be a descendant of that
// parent for mapTo() to work.
void HomeNavTooltip::showAbove(QWidget* anchor, const QString& text) {
    label_->setText(text);
    // The new text must be measured first, since both coordinates below use the tooltip's own
    // width and height.
    adjustSize();
    QWidget* host = parentWidget();
    const QPoint top = anchor->mapTo(host, QPoint(anchor->width() / 2, 0));
    int x = top.x() - width() / 2;
    // Keeps a 2 pixel gap to both window edges. With a host 200 wide, a tooltip 80 wide and an
    // anchor centred at 21, x starts as -19 and becomes 2; the upper limit is 118. The inner qMax
    // keeps the limits in order when the host is narrower than the tooltip.
    x = qBound(2, x, qMax(2, host->width() - width() - 2));
    // Leaves 4 pixels between tooltip and anchor; near the top edge it stops at 0 and may cover
    // the anchor instead.
    const int y = qMax(0, top.y() - height() - 4);
    move(x, y);
    raise();
    show();
}

void HomeNavTooltip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
}

HomeNavItemButton::HomeNavItemButton(const QString& iconFile, QWidget* parent)
    : QAbstractButton(parent), iconFile_(iconFile) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(36, 36);
}

void HomeNavItemButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

// Only the selected state changes the icon colour; hover is shown by the background in
// paintEvent().
QColor HomeNavItemButton::iconColor() const {
    return selected_ ? vexa::semantic_theme::color(QStringLiteral("color.semantic.type_bg.brand"),
                                                   QColor::fromRgba(0xFF1677FF))
                     : kIconColor;
}

void HomeNavItemButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(kIconColor, 0.08));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    drawCentredIcon(p, rect(), iconFile_, iconColor());
}

void HomeNavItemButton::enterEvent(QEnterEvent* event) {
    // The flag is set before the signal goes out, so a slot that asks isHovered() sees the new
    // state.
    hovered_ = true;
    update();
    emit hoverChanged(true);
    QAbstractButton::enterEvent(event);
}

void HomeNavItemButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    emit hoverChanged(false);
    QAbstractButton::leaveEvent(event);
}

HomeNavImageButton::HomeNavImageButton(const QString& iconFile, int height, QWidget* parent)
    : QAbstractButton(parent), iconFile_(iconFile), height_(height) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kRailWidth, height);
}

void HomeNavImageButton::setImage(const QString& iconFile) {
    if (iconFile_ == iconFile) return;
    iconFile_ = iconFile;
    update();
}

void HomeNavImageButton::setPressedLook(bool pressed) {
    if (pressedLook_ == pressed) return;
    pressedLook_ = pressed;
    update();
}

void HomeNavImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawCentredIcon(p, rect(), iconFile_, QColor());
    // The same icon is drawn again over itself in a 24% dark tint, so only its visible pixels
    // darken and the button's empty area stays as it was.
    if (pressedLook_) {
        const QRect area((width() - kIconSize) / 2, (height() - kIconSize) / 2, kIconSize, kIconSize);
        QPixmap tint = renderSvg(iconResource(iconFile_), QSize(kIconSize, kIconSize), withAlpha(kIconColor, 0.24));
        p.drawPixmap(area.topLeft(), tint);
    }
}

CommonHomeNavBar::CommonHomeNavBar(Callbacks callbacks, QWidget* parent)
    : BaseView(parent), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("home.nav"));
    // The extra pixel is the divider's column. The layout's right margin of 1 keeps the buttons
    // out of it, and paintEvent() fills it.
    setFixedWidth(kRailWidth + 1);
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);
    column->addSpacing(10);
    // The array must be complete before rebuild() runs, because that method uses each entry
    // without a null check. The loop index is captured by value, so each button reports its own
    // destination.
    for (int i = 0; i < kHomeNavDestinationCount; ++i) {
        auto* item = new HomeNavItemButton(homeNavIconFile(static_cast<HomeNavDestination>(i)), this);
        item->setObjectName(destinationId(i));
        items_[static_cast<size_t>(i)] = item;
        if (i > 0) column->addSpacing(4);
        column->addWidget(item, 0, Qt::AlignHCenter);
        connect(item, &QAbstractButton::clicked, this, [this, i]() {
            if (callbacks_.onItemSelected) callbacks_.onItemSelected(i);
        });
        connect(item, &HomeNavItemButton::hoverChanged, this, [this, i](bool hovered) {
            if (hovered) {
                showTooltip(i);
            } else if (tooltip_ && tooltipIndex_ == i) {
                tooltip_->hide();
                tooltipIndex_ = -1;
            }
        });
    }
    column->addStretch(1);
    column->addSpacing(8);
    refresh_ = new HomeNavImageButton(QStringLiteral("refresh.png"), 36, this);
    refresh_->setObjectName(QStringLiteral("home.nav.refresh"));
    column->addWidget(refresh_);
    toggle_ = new HomeNavImageButton(QStringLiteral("sidebar_open.png"), 51, this);
    toggle_->setObjectName(QStringLiteral("home.nav.toggle"));
    column->addWidget(toggle_);
    column->addSpacing(10);

    // Pointer down sets the pressed flag; up, cancel, or leaving the button clear it.
    connect(refresh_, &QAbstractButton::pressed, this, [this]() {
        refreshPressed_ = true;
        rebuild();
    });
    // Qt emits released before clicked, so the pressed look is already cleared when the refresh
    // callback runs.
    connect(refresh_, &QAbstractButton::released, this, [this]() {
        refreshPressed_ = false;
        rebuild();
    });
    connect(refresh_, &QAbstractButton::clicked, this, [this]() {
        if (callbacks_.onRefresh) callbacks_.onRefresh();
    });
    connect(toggle_, &QAbstractButton::pressed, this, [this]() {
        togglePressed_ = true;
        rebuild();
    });
    connect(toggle_, &QAbstractButton::released, this, [this]() {
        togglePressed_ = false;
        rebuild();
    });
    connect(toggle_, &QAbstractButton::clicked, this, [this]() {
        if (callbacks_.onTogglePanel) callbacks_.onTogglePanel();
    });
    // This first pass gives the buttons their accessible names and state; it needs the
    // destination, refresh and toggle buttons to exist.
    rebuild();
    kit::onLanguageChanged(this, [this] { rebuild(); });
}

// The QPointer is null if the window has already destroyed the tooltip, and deleting null does
// nothing, so either order of destruction works.
CommonHomeNavBar::~CommonHomeNavBar() { delete tooltip_; }

void CommonHomeNavBar::initState() {
    BaseView::initState();
    if (ManagerConfig* config = ManagerConfig::instance()) {
        config->subscriptionEnabled.listen(this, [this](const bool&) {
            rebuild();
            // The subscription switch can change a tooltip's wording, so one that is on screen is
            // shown again with fresh text, which also measures and places it anew.
            if (tooltip_ && tooltip_->isVisible() && tooltipIndex_ >= 0) showTooltip(tooltipIndex_);
        });
    }
}

void CommonHomeNavBar::setSelectedIndex(std::optional<int> index) {
    if (selectedIndex_ == index) return;
    selectedIndex_ = index;
    rebuild();
}

// The image, selection and pressed setters skip a repaint when nothing changed, so calling this
// for a small change is cheap.
void CommonHomeNavBar::rebuild() {
    for (int i = 0; i < kHomeNavDestinationCount; ++i)
        items_[static_cast<size_t>(i)]->setSelected(selectedIndex_ && *selectedIndex_ == i);
    // A selection stands for an open panel here: with an index the toggle offers closing, without
    // one it offers opening.
    toggle_->setImage(selectedIndex_ ? QStringLiteral("sidebar_close.png") : QStringLiteral("sidebar_open.png"));
    refresh_->setPressedLook(refreshPressed_);
    toggle_->setPressedLook(togglePressed_);
    // The buttons draw icons only; screen readers get the tooltip texts and the toggle's action.
    for (int i = 0; i < kHomeNavDestinationCount; ++i)
        items_[static_cast<size_t>(i)]->setAccessibleName(tooltipText(i));
    refresh_->setAccessibleName(kit::tr(QStringLiteral("refresh")));
    toggle_->setAccessibleName(
        kit::tr(selectedIndex_ ? QStringLiteral("sidePanelClose") : QStringLiteral("sidePanelOpen")));
    update();
}

QString CommonHomeNavBar::tooltipText(int index) const {
    const ManagerConfig* config = ManagerConfig::instance();
    // Without a config the subscription counts as off, so the first destination reads
    // "accountDataPlan".
    const bool subscriptions = config && config->subscriptionEnabled.value();
    return kit::tr(homeNavTooltipKey(static_cast<HomeNavDestination>(index), subscriptions));
}

void CommonHomeNavBar::showTooltip(int index) {
    QWidget* host = window();
    // The rail may have moved to another window since the last hover. The tooltip is then made
    // anew, because its position is mapped into its parent and the rail must lie inside that.
    if (!tooltip_ || tooltip_->parentWidget() != host) {
        delete tooltip_;
        tooltip_ = new HomeNavTooltip(host);
    }
    tooltipIndex_ = index;
    tooltip_->showAbove(items_[static_cast<size_t>(index)], tooltipText(index));
}

void CommonHomeNavBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), vexa::semantic_theme::color(QStringLiteral("color.semantic.type_bg.bg-default"), Qt::white));
    // The divider appears only with a selection, in the last column: x is 42 at the fixed width of
    // 43.
    if (selectedIndex_) {
        p.fillRect(QRect(width() - 1, 0, 1, height()),
                   vexa::semantic_theme::color(QStringLiteral("color.semantic.type_border_color.assist"),
                                               QColor::fromRgba(0xFFE5E6EB)));
    }
}

}  // namespace doro
