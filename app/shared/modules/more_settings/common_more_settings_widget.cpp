/*
 * Builds a scrolling column of settings rows with a logout button below it, and builds both anew
 * when an observed value changes. Taps go to the controller, while the widget itself opens
 * external addresses when the matching UI action arrives. initState subscribes and does the first
 * build; disposeState ends the subscriptions. The manager address tip is not a child of this
 * widget but an entry in an overlay layer, so it has its own show, delay and hide steps, tied
 * together by tip_ and hideTimer_. Waits on dialogs and on the opener run as coroutines that check
 * the widget still exists before going on.
 */
#include "shared/modules/more_settings/common_more_settings_widget.h"

#include "shared/base/layout_builder.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/notice_dialogs.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/more_settings/more_settings_text.h"
#include "shared/modules/more_settings/url_launcher_channel.h"
#include "shared/net/net_services.h"

#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_export/components/m_dropdown_field/variants.h"
#include "vexa_export/components/m_settings_item/m_settings_item_vexa.h"
#include "vexa_export/components/m_settings_item/variants.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace doro {
namespace {

const QString kArrow = QStringLiteral("packages/shared/assets/icons/manager_arrow_right.png");
const QColor kOverlayBackground(0x30, 0x31, 0x33);

// The right arrow the other rows' settings items draw: their asset, size and colour.
vexa::MIcon* rowArrow(QWidget* parent) {
    vexa::MIconOptions o;
    o.icon = kArrow;
    o.fill = vexa::VexaTheme::colorFg().auxiliary().name();
    o.width = o.height = 14;
    auto* arrow = new vexa::MIcon(vexa::MIcon::defaultVariant(), o, {}, parent);
    // Clicks on the arrow go to the widget beneath it, so the arrow is no dead spot in the row.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    return arrow;
}

// Any value other than "zh" and "en", "system" and an empty one included, reads as "follow
// system". The two language names are not translated, so users find their own whatever language is
// showing.
QString languageText(const QString& value) {
    if (value == QLatin1String("zh")) return QString::fromUtf8("中文");
    if (value == QLatin1String("en")) return QStringLiteral("English");
    return kit::tr(QStringLiteral("followSystem"));
}

// The tip: an up arrow over a rounded bubble holding the wrapped host.
class ManagerAddressTip : public QWidget {
public:
    // The caller fixes the width and the height follows from the text: 8 for the arrow, then 12
    // above and 12 below the text. With a width of 300 the host may take 268, and a text 20 high
    // makes the tip 52 high.
    ManagerAddressTip(const QString& host, int width, int arrowOffset, QWidget* parent)
        : QWidget(parent), arrowOffset_(arrowOffset) {
        setObjectName(QStringLiteral("settings.manager.tip"));
        // Pointer events pass through the tip, so it does not take the hover from the widgets it
        // covers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = this->font();
        font.setPixelSize(14);
        text_ = new CenteredLeftWrappedText(host, font, Qt::white, this);
        // Must come before the move and the resize, which both read the size that this call gives
        // the text.
        text_->layoutFor(width - 32);
        text_->move((width - text_->width()) / 2, 8 + 12);
        resize(width, 8 + 12 + text_->height() + 12);
    }
    CenteredLeftWrappedText* text() const { return text_; }

protected:
    // The arrow is 14 wide and 8 high with its left corner at arrowOffset_, so an offset of 100
    // puts the point at 107. Its base lies on the bubble's top edge at 8, which joins the two
    // shapes.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath arrow;
        arrow.moveTo(arrowOffset_, 8);
        arrow.lineTo(arrowOffset_ + 7, 0);
        arrow.lineTo(arrowOffset_ + 14, 8);
        arrow.closeSubpath();
        p.fillPath(arrow, kOverlayBackground);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(0, 8, width(), height() - 8), 6, 6);
        p.fillPath(bubble, kOverlayBackground);
    }

private:
    int arrowOffset_;
    CenteredLeftWrappedText* text_ = nullptr;
};

}  // namespace

// lines_ stays empty until layoutFor runs, so nothing is painted before that call.
CenteredLeftWrappedText::CenteredLeftWrappedText(const QString& text, const QFont& font, const QColor& color,
                                                 QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    setObjectName(QStringLiteral("settings.manager.host"));
    setFont(font);
    // Screen readers get the text in one piece, wherever the lines break.
    setAccessibleName(text);
}

// Measures with the widget's own font, the same one paintEvent uses. After a change of font it has
// to run again, or the breaks and the size no longer match what is drawn.
void CenteredLeftWrappedText::layoutFor(double maxWidth) {
    available_ = maxWidth;
    const QFontMetricsF fm(font());
    lines_ = wrapAtDots(text_, maxWidth, [&](const QString& s) { return fm.horizontalAdvance(s); });
    double widest = 0;
    for (const QString& l : lines_) widest = std::max(widest, fm.horizontalAdvance(l));
    // Several lines get 12 extra, the same 12 that wrapAtDots holds back from its limit. With a
    // maxWidth of 268 and a widest line of 240 the block is 252 wide.
    double w = lines_.size() == 1 ? widest : widest + 12;
    // A single piece without a dot can be wider than the limit, and this keeps the block inside
    // maxWidth even then. An infinite, zero or negative maxWidth is no usable bound and is
    // skipped.
    if (std::isfinite(maxWidth) && maxWidth > 0) w = std::clamp(w, 0.0, maxWidth);
    // Rounded up, so the last part of a pixel of the text is not cut off.
    resize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(fm.height() * lines_.size())));
}

void CenteredLeftWrappedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    const QFontMetricsF fm(font());
    for (int i = 0; i < lines_.size(); ++i) {
        // Uses the same line height as layoutFor, so the last line ends at the widget's bottom
        // edge.
        const QRectF line(0, fm.height() * i, width(), fm.height());
        p.drawText(line, (lines_.size() == 1 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, lines_[i]);
    }
}

// Sets up only the frame and the timer; the rows and the logout button come from rebuild, which
// needs the controller. The configuration, user and translations are kept as references and must
// outlive the widget.
CommonMoreSettingsWidget::CommonMoreSettingsWidget(ManagerConfig& managerConfig, UserModel& user, DoroManager* manager,
                                                   net::LogoutHandler* logout, ExternalUrlOpener* opener,
                                                   kit::Translations& translations, CommonMoreSettingsConfig config,
                                                   QWidget* parent)
    : BaseView(parent),
      managerConfig_(managerConfig),
      user_(user),
      manager_(manager),
      logout_(logout),
      opener_(opener),
      translations_(translations),
      config_(config) {
    setObjectName(QStringLiteral("settings.module"));
    // Without this a child widget does not paint its palette's Window colour, and the configured
    // background would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(config_.background));
    setPalette(pal);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(config_.sidePadding, 0, config_.sidePadding, 0);
    root->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new QWidget(scroll);
    column_->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(column_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll->setWidget(column_);
    root->addWidget(scroll, 1);
    root->addSpacing(12);
    // This box is outside the scroll area, so the logout button stays in place while the rows
    // scroll.
    logoutBox_ = new QVBoxLayout();
    logoutBox_->setContentsMargins(16, 0, 16, 0);
    root->addLayout(logoutBox_);
    root->addSpacing(30);

    hideTimer_ = new kit::Timer(this);
    // Fires once per start. The 120 ms let the pointer leave the details area briefly and return
    // without the tip vanishing.
    hideTimer_->setSingleShot(true);
    hideTimer_->setInterval(120);
    connect(hideTimer_, &kit::Timer::timeout, this, &CommonMoreSettingsWidget::hideManagerAddressTip);
}

// opener_ is not passed on, because opening an address is this widget's part, done on the
// commonOpenExternalUrl action.
std::shared_ptr<CommonMoreSettingsController> CommonMoreSettingsWidget::createController() {
    return std::make_shared<CommonMoreSettingsController>(managerConfig_, user_, manager_, logout_, translations_);
}

void CommonMoreSettingsWidget::initState() {
    BaseView::initState();
    addUiActionListener(UiActionType::commonOpenExternalUrl,
                        [this](const QVariant& d1, const QVariant&, const QVariant&) {
                            // The listener is a plain callback that cannot wait, so the coroutine
                            // is started on its own.
                            kit::spawn(handleOpenExternalUrl(d1), QStringLiteral("openExternalUrl"));
                        });
    CommonMoreSettingsController* c = controller();
    // These three values decide which rows exist and what they say, so a change in one of them
    // rebuilds the page. The callbacks hold a bare this, which is why disposeState has to cancel
    // them.
    subs_ += c->showManagerAddress.listen([this](const bool&) { rebuild(); });
    subs_ += c->languageValue.listen([this](const QString&) { rebuild(); });
    subs_ += managerConfig_.feedbackEnabled.listen([this](const bool&) { rebuild(); });
    rebuild();
}

// Cancelling first keeps a late value change from building rows again. The tip is created without
// this widget as its parent, so it has to be taken down here and would not go with the page.
void CommonMoreSettingsWidget::disposeState() {
    subs_.cancelAll();
    hideManagerAddressTip();
}

// Does nothing without a controller, which the row builders use unchecked. The tip goes first
// because it was placed by the rows that are about to be replaced.
void CommonMoreSettingsWidget::rebuild() {
    if (!controller()) return;
    hideManagerAddressTip();
    buildRows();
    // The old button lives until control returns to the event loop, so a rebuild started from its
    // own handler does not destroy it under that handler. It leaves the layout when it is
    // destroyed.
    if (logoutButton_) logoutButton_->deleteLater();
    AppVexaButtonParams p;
    p.text = kit::tr(QStringLiteral("logOutSetting"));
    p.variant = QStringLiteral("toolbar-buttonSet-copy");
    p.backgroundColor = vexa::VexaTheme::colorBg().bgDefault();
    p.textColor = vexa::VexaTheme::colorFg().defaultValue();
    p.borderColor = vexa::VexaTheme::colorBorder().assist();
    p.semanticIdentifier = QStringLiteral("settings.logout.entry");
    p.onPressed = [this] { confirmLogout(); };
    auto* button = new AppVexaButton(p, this);
    logoutButton_ = button;
    logoutBox_->addWidget(button);
}

// Appends to the end of rows_, so the call order in buildRows is the order on screen.
void CommonMoreSettingsWidget::addDivider() {
    auto* line = new QFrame(column_);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setStyleSheet(QStringLiteral("background:#E5E5E5;"));
    rows_->addWidget(line);
}

// The outer box carries the side margins and the height of 50, and the object name goes on the
// inner item, the one that takes the tap. The caller must put the returned box into the layout.
QWidget* CommonMoreSettingsWidget::arrowRow(const QString& label, const QString& id, std::function<void()> onTap) {
    // The item's own divider is off because buildRows draws the lines with addDivider; with both
    // there would be two.
    const QVariantMap props{{QStringLiteral("label"), label},
                            {QStringLiteral("trailingType"), QStringLiteral("arrow")},
                            {QStringLiteral("arrowAsset"), kArrow},
                            {QStringLiteral("showDivider"), false}};
    auto* box = new QWidget(column_);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(16, 0, 16, 0);
    auto* row =
        new vexa::MSettingsItemVexa(vexa::settings_item_variants::getVexaVariant(), props, std::move(onTap), {}, box);
    h->addWidget(row);
    box->setFixedHeight(50);
    row->setCursor(Qt::PointingHandCursor);
    if (!id.isEmpty()) row->setObjectName(id);
    return box;
}

// The label and the right-hand area each get half of the free width, so the hover target is the
// whole right area and not just the word. The row, label and details are remembered for placing
// the tip, and as QPointers they become null when a rebuild destroys the row.
QWidget* CommonMoreSettingsWidget::managerAddressRow() {
    auto* row = new QWidget(column_);
    row->setObjectName(QStringLiteral("settings.manager.row"));
    row->setFixedHeight(50);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 0, 16, 0);
    h->setSpacing(0);
    auto* label = layout::label(
        {.text = kit::tr(QStringLiteral("domainIp")), .styleSheet = QStringLiteral("color:#303133;font-size:14px;")},
        row);
    label->setObjectName(QStringLiteral("settings.manager.label"));
    h->addWidget(label, 1);
    auto* right = new QWidget(row);
    right->setObjectName(QStringLiteral("settings.manager.details-area"));
    auto* rh = new QHBoxLayout(right);
    rh->setContentsMargins(0, 0, 0, 0);
    rh->addStretch(1);
    auto* details = layout::label(
        {.text = kit::tr(QStringLiteral("detail")), .styleSheet = QStringLiteral("color:#909399;font-size:14px;")},
        right);
    details->setObjectName(QStringLiteral("settings.manager.details"));
    rh->addWidget(details);
    // The filter sits on the area around the details text. eventFilter recognises it as the parent
    // of details_, so that nesting must be kept.
    right->installEventFilter(this);
    right->setAttribute(Qt::WA_Hover);
    h->addWidget(right, 1);
    managerRow_ = row;
    managerLabel_ = label;
    details_ = details;
    return row;
}

// Starts from the stock dropdown variant and overrides only the menu's keys in copies of its maps,
// so the other settings keep their stock values.
vexa::VariantConfig CommonMoreSettingsWidget::languageMenuVariant() {
    const vexa::VariantConfig base = vexa::dropdown_field_variants::getVexaVariant();
    QVariantMap layout = base.layout();
    layout.insert(QStringLiteral("menuWidth"), QStringLiteral("128px"));
    layout.insert(QStringLiteral("menuDirection"), QStringLiteral("left"));
    layout.insert(QStringLiteral("menuOffsetX"), 0);
    layout.insert(QStringLiteral("menuOffsetY"), 0);
    layout.insert(QStringLiteral("menuMaxHeight"), 200);
    // Must match the fixed height that menuItemBuilder gives its items in languageRow. Three items
    // of 40 and a padding of 8 above and below come to 136, under the limit of 200.
    layout.insert(QStringLiteral("itemHeight"), 40);
    layout.insert(QStringLiteral("menuBorderRadius"), 4);
    layout.insert(QStringLiteral("menuPadding"), QStringLiteral("8px 0px"));
    layout.insert(QStringLiteral("menuElevation"), 12);
    layout.insert(QStringLiteral("menuBorderWidth"), 0);
    QVariantMap appearance = base.appearance();
    appearance.insert(QStringLiteral("menuBackgroundColor"), QStringLiteral("#FFFFFF"));
    appearance.insert(QStringLiteral("menuBorderColor"), QStringLiteral("#F7F7F7"));
    appearance.insert(QStringLiteral("menuShadowColor"), QStringLiteral("#0D00091F"));
    return base.copyWith(layout, appearance);
}

// The row's content is handed to a dropdown field as its custom button, and the field is what gets
// returned. It needs a controller, which rebuild has checked.
QWidget* CommonMoreSettingsWidget::languageRow() {
    auto* button = new QWidget();
    button->setFixedHeight(50);
    auto* h = new QHBoxLayout(button);
    h->setSpacing(0);
    h->setContentsMargins(16, 0, 16, 0);
    h->addWidget(layout::label({.text = kit::tr(QStringLiteral("language")),
                                .styleSheet = QStringLiteral("color:#303133;font-size:14px;")},
                               button),
                 1);
    // Read once, when the row is built; the listener on languageValue rebuilds the row, which
    // keeps the text current.
    auto* value = layout::label({.text = languageText(controller()->languageValue()),
                                 .styleSheet = QStringLiteral("color:#909399;font-size:14px;")},
                                button);
    value->setObjectName(QStringLiteral("settings.language.value"));
    h->addWidget(value);
    h->addSpacing(8);
    auto* arrow = rowArrow(button);
    arrow->setObjectName(QStringLiteral("settings.language.arrow"));
    h->addWidget(arrow, 0, Qt::AlignVCenter);

    vexa::MDropdownFieldConfig config;
    config.variant = languageMenuVariant();
    auto options = std::make_shared<QList<vexa::MDropdownOption>>();
    // These strings are what changeLanguage receives. "system" has no branch in languageText and
    // gets its label from the fallback there.
    for (const QString& v : {QStringLiteral("system"), QStringLiteral("zh"), QStringLiteral("en")}) {
        vexa::MDropdownOption o;
        o.value = v;
        o.label = languageText(v);
        options->append(o);
    }
    config.options = options;
    config.value = controller()->languageValue();
    config.customButton = button;
    // Captures nothing, so the builder stays valid even if the menu outlives this row.
    config.menuItemBuilder = [](const vexa::MDropdownOption& option, bool selected) -> QWidget* {
        auto* item = new QWidget();
        item->setFixedHeight(40);
        item->setAutoFillBackground(true);
        item->setStyleSheet(selected ? QStringLiteral("background:#006CFF;") : QStringLiteral("background:#FFFFFF;"));
        auto* l = new QHBoxLayout(item);
        l->setContentsMargins(16, 0, 8, 0);
        l->addWidget(layout::label({.text = option.label,
                                    .styleSheet = selected ? QStringLiteral("color:#FFFFFF;font-size:12px;")
                                                           : QStringLiteral("color:#303133;font-size:12px;")},
                                   item));
        // Each option gets its own name from its value, such as "settings.language.option.zh".
        item->setObjectName(QStringLiteral("settings.language.option.") + option.value);
        return item;
    };
    // The choice is handled after a delay, and the page may be gone by then. The QPointer turns
    // null in that case and the choice is dropped.
    QPointer<CommonMoreSettingsWidget> self(this);
    config.onChanged = [self](const QString& v) {
        // After the menu's own close: changing the language rebuilds this row.
        QTimer::singleShot(0, self, [self, v] {
            if (self && self->controller()) self->controller()->changeLanguage(v);
        });
    };
    auto* field = new vexa::MDropdownField(std::move(config), column_);
    field->setObjectName(QStringLiteral("settings.language.entry"));
    return field;
}

// Called by rebuild, with the controller already checked. Empties the column and fills it from top
// to bottom.
void CommonMoreSettingsWidget::buildRows() {
    // takeAt hands over the layout item but does not delete its widget, so the two are disposed of
    // separately. The closing stretch is an item without a widget.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    CommonMoreSettingsController* c = controller();
    // The tap handlers ask for the controller when tapped and do not keep the pointer used during
    // this build.
    rows_->addWidget(arrowRow(kit::tr(QStringLiteral("accountSecurity")), QStringLiteral("settings.account.entry"),
                              [this] { controller()->requestAccountSecurity(); }));
    addDivider();
    // Without this row details_ becomes null once the old row is destroyed, and no tip can be
    // shown.
    if (c->showManagerAddress()) {
        rows_->addWidget(managerAddressRow());
        addDivider();
    }
    rows_->addWidget(languageRow());
    addDivider();
    const QVariantMap versionProps{{QStringLiteral("label"), kit::tr(QStringLiteral("currentVersion"))},
                                   {QStringLiteral("value"), c->currentVersionText()},
                                   {QStringLiteral("trailingType"), QStringLiteral("text")},
                                   {QStringLiteral("showDivider"), false}};
    auto* versionBox = new QWidget(column_);
    auto* vh = new QHBoxLayout(versionBox);
    vh->setContentsMargins(16, 0, 16, 0);
    // The empty handler means that a tap on the version row has no action.
    auto* version =
        new vexa::MSettingsItemVexa(vexa::settings_item_variants::getVexaVariant(), versionProps, {}, {}, versionBox);
    version->setObjectName(QStringLiteral("settings.version.entry"));
    vh->addWidget(version);
    versionBox->setFixedHeight(50);
    rows_->addWidget(versionBox);
    addDivider();
    if (managerConfig_.feedbackEnabled()) {
        rows_->addWidget(arrowRow(kit::tr(QStringLiteral("feedbackAndSuggestions")),
                                  QStringLiteral("settings.feedback.entry"),
                                  [this] { controller()->requestFeedback(); }));
        addDivider();
    }
    rows_->addWidget(arrowRow(c->userAgreementTitle(), QStringLiteral("settings.agreement.entry"),
                              [this] { controller()->openUserServiceAgreement(); }));
    addDivider();
    rows_->addWidget(arrowRow(kit::tr(QStringLiteral("privacyPolicyPage")), QStringLiteral("settings.privacy.entry"),
                              [this] { controller()->openPrivacyPolicy(); }));
    // Takes up the spare height, so the rows stay together at the top of a tall window.
    rows_->addStretch(1);
}

// Only watches the pointer and passes each event on, so the details area still handles its own
// events. While the row is absent details_ is null and no event matches.
bool CommonMoreSettingsWidget::eventFilter(QObject* watched, QEvent* event) {
    if (details_ && watched == details_->parentWidget()) {
        if (event->type() == QEvent::Enter) showManagerAddressTip();
        else if (event->type() == QEvent::Leave) scheduleTipHide();
    }
    return BaseView::eventFilter(watched, event);
}

void CommonMoreSettingsWidget::showManagerAddressTip() {
    // Cancels a hide that is still pending, so a pointer that returns within 120 ms keeps its tip.
    hideTimer_->stop();
    // An existing tip is replaced and not moved, since the host and the row's position may have
    // changed since it was made.
    if (tip_) {
        tip_->deleteLater();
        tip_ = nullptr;
    }
    kit::OverlayLayer* layer = overlayFor(this);
    // Leaves without a tip when there is no layer or the row is not built or not visible; the
    // geometry below needs all three widgets.
    if (!layer || !managerRow_ || !managerLabel_ || !details_ || !managerRow_->isVisible()) return;
    // The row, the label and the details have different parents, so each top-left corner goes
    // through global coordinates into the layer's own.
    auto rectIn = [&](QWidget* w) { return QRect(layer->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size()); };
    const ManagerAddressTipGeometry g =
        managerAddressTipGeometry(rectIn(managerRow_), rectIn(managerLabel_), rectIn(details_), layer->width());
    auto* tip = new ManagerAddressTip(controller()->lastConnectionHost(), g.width, g.arrowOffset, nullptr);
    tip->move(g.left, g.top);
    layer->addEntry(tip);
    tip->show();
    tip->raise();
    tip_ = tip;
}

// Starts the 120 ms afresh, so the delay counts from the latest leave.
void CommonMoreSettingsWidget::scheduleTipHide() {
    hideTimer_->stop();
    hideTimer_->start();
}

// May be called with no tip showing, as each rebuild does. The timer is stopped as well, so an old
// hide cannot hit a tip shown later.
void CommonMoreSettingsWidget::hideManagerAddressTip() {
    hideTimer_->stop();
    if (!tip_) return;
    if (kit::OverlayLayer* layer = overlayFor(this)) layer->removeEntry(tip_);
    // Checked again because tip_ is a QPointer and is null here if removing the entry has already
    // deleted the tip.
    if (tip_) tip_->deleteLater();
    tip_ = nullptr;
}

// Starts the dialog and returns at once, so the button's handler does not wait for the answer.
void CommonMoreSettingsWidget::confirmLogout() { kit::spawn(askLogout(), QStringLiteral("logoutDialog")); }

QCoro::Task<> CommonMoreSettingsWidget::askLogout() {
    // The page can be destroyed while the dialog is open, so members are touched after the wait
    // only if self is still set.
    QPointer<CommonMoreSettingsWidget> self(this);
    WarningDialogParams p;
    p.semanticIdentifier = QStringLiteral("settings.logout.dialog");
    p.confirmSemanticIdentifier = QStringLiteral("settings.logout.confirm");
    const auto answer = co_await WarningDialog::show(this, DialogText(QStringLiteral("logoutWarning")),
                                                     DialogText(QStringLiteral("logout")), p);
    // A dialog closed without an answer counts as "no".
    if (answer.value_or(false) && self && self->controller()) co_await self->controller()->performLogout();
}

// Takes its argument by value, because the coroutine can outlast the caller's variable. Values
// that are not strings, are blank or do not parse are dropped without a toast.
QCoro::Task<> CommonMoreSettingsWidget::handleOpenExternalUrl(QVariant value) {
    if (value.typeId() != QMetaType::QString) co_return;
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) co_return;
    // Strict mode rejects a malformed address, where Qt's default would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) co_return;
    QPointer<CommonMoreSettingsWidget> self(this);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    // Our own agreement host may be plain http; any other address only https.
    const ExternalUrlPolicy policy = url.host() == QUrl(agreementWebHost()).host() ? ExternalUrlPolicy::httpsOrFixedHttp
                                                                                   : ExternalUrlPolicy::httpsOnly;
    // Copied to a local, so the code around the waits does not read a member of a page that may be
    // gone.
    ExternalUrlOpener* opener = opener_;
    auto fail = [&] {
        if (self) self->toast(kit::tr(QStringLiteral("operationFailed")), true, std::nullopt);
    };
    try {
        // The order matters: an address the policy refuses never reaches the opener, and a null
        // opener is not called. Both cases end in the toast below, as does a "no" from canLaunch.
        const bool can = isAllowedExternalUrl(url, policy) && opener && co_await opener->canLaunch(url);
        if (!self) co_return;
        if (!can) {
            fail();
            co_return;
        }
        const bool launched = co_await opener->launch(url);
        // Past that check, a failed launch shows the toast only for schemes other than http and
        // https.
        if (!launched && self && !web) fail();
    } catch (...) {
        // An exception from canLaunch or launch ends up here and follows the same rule as a failed
        // launch.
        if (self && !web) fail();
    }
}

}  // namespace doro
