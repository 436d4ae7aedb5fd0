/*
 * Builds the page for entering a manager address and starts the switch through its controller. The
 * field, the history chips and the official-server popup all feed the controller's addressText,
 * which together with switching decides whether the confirm button is enabled. The constructor
 * lays out the widgets, initState then fills them and subscribes to the controller, and rebuild
 * sets the translated texts and redraws the chips. A successful switch leads to the login route,
 * while leaving without one fires an exit event.
 */
#include "shared/modules/config_manager/common_config_manager_widget.h"

#include "shared/base/app_event_bus.h"
#include "shared/base/layout_builder.h"
#include "shared/common/manager/connection_history_manager.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/models/user_model.h"
#include "shared/net/grpc_client.h"
#include "shared/net/services/login_service.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/navigator.h"
#include "kit/translations.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {
namespace {

const QString kLogin = QStringLiteral("/login");

}  // namespace

// The popup text and chooseOfficial both take the host from here, so the address shown is the
// address joined.
QString CommonConfigManagerWidget::officialHost() { return ConnectionHistoryManager::defaultManagerHost(); }

// Only the widget tree and its signal connections are made here. Handlers that need the controller
// test it for null, and the translated texts stay empty until rebuild runs.
CommonConfigManagerWidget::CommonConfigManagerWidget(DoroManager& manager, net::LoginService& login,
                                                     net::GrpcClient* client, UserModel& user,
                                                     SignInManagerSwitch* signIn, CommonConfigManagerConfig config,
                                                     QWidget* parent)
    : BaseView(parent),
      manager_(manager),
      login_(login),
      client_(client),
      user_(user),
      signIn_(signIn),
      config_(config) {
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 22);
    root->setSpacing(0);

    // Address row: icon, divider, field, with a rule below.
    auto* row = new QWidget(this);
    row->setFixedHeight(36);
    row->setObjectName(QStringLiteral("config.address.row"));
    // The object name contains dots, which a stylesheet selector would read as the start of a
    // class name, so they are escaped.
    row->setStyleSheet(QStringLiteral("#config\\.address\\.row{border-bottom:1px solid #DCDFE6;}"));
    row->setAttribute(Qt::WA_StyledBackground);
    auto* rh = new QHBoxLayout(row);
    // The bottom pixel is left free for the border line drawn by the row's stylesheet.
    rh->setContentsMargins(0, 0, 0, 1);
    rh->setSpacing(8);
    rh->addWidget(new CommonIconAsset(QStringLiteral("info.png"), 18, 18, QColor(0x90, 0x93, 0x99), row));
    auto* divider = new QFrame(row);
    divider->setFixedSize(1, 26);
    divider->setStyleSheet(QStringLiteral("background:#DCDFE6;"));
    rh->addWidget(divider);
    field_ = new QLineEdit(row);
    field_->setObjectName(QStringLiteral("config.address.input"));
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("font-size:14px;background:transparent;"));
    rh->addWidget(field_, 1);
    root->addWidget(row);

    error_ = layout::label({.styleSheet = QStringLiteral("color:#F56C6C;font-size:12px;")}, this);
    error_->setObjectName(QStringLiteral("config.address.error"));
    root->addWidget(error_);
    root->addSpacing(12);

    historyTitle_ = layout::label({.styleSheet = QStringLiteral("color:#C0C4CC;font-size:12px;")}, this);
    root->addWidget(historyTitle_);
    root->addSpacing(8);
    chips_ = new QWidget(this);
    chipRows_ = new QVBoxLayout(chips_);
    chipRows_->setContentsMargins(0, 0, 0, 0);
    chipRows_->setSpacing(8);
    root->addWidget(chips_);
    root->addStretch(1);

    popup_ = new QWidget(this);
    popup_->setObjectName(QStringLiteral("config.official.popup"));
    popup_->setMaximumWidth(245);
    popup_->setAttribute(Qt::WA_StyledBackground);
    popup_->setStyleSheet(QStringLiteral("#config\\.official\\.popup{background:#FFFFFF;border-radius:8px;}"));
    auto* shadow = new QGraphicsDropShadowEffect(popup_);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    popup_->setGraphicsEffect(shadow);
    auto* ph = new QHBoxLayout(popup_);
    ph->setContentsMargins(12, 10, 12, 10);
    popupText_ = layout::label({.styleSheet = QStringLiteral("color:#303133;font-size:14px;")}, popup_);
    popupText_->setWordWrap(true);
    popupText_->setObjectName(QStringLiteral("config.official.entry"));
    popupText_->setCursor(Qt::PointingHandCursor);
    ph->addWidget(popupText_);
    // A QLabel has no clicked signal, so eventFilter picks up the mouse release instead.
    popupText_->installEventFilter(this);
    popup_->hide();
    // Centred in a row: the row gives the popup its width before its wrapped text's height is asked.
    auto* popupRow = new QHBoxLayout();
    popupRow->addStretch(1);
    // The large stretch factor gives the popup nearly all the width until it reaches its 245 pixel
    // maximum; the two side stretches share the rest. In a row 500 wide, about 127 remain on each
    // side.
    popupRow->addWidget(popup_, 1000);
    popupRow->addStretch(1);
    root->addLayout(popupRow);
    root->addSpacing(8);

    auto* bottom = new QHBoxLayout();
    // Balances the 64 pixel confirm button on the other side, which keeps the more button near the
    // middle.
    bottom->addSpacing(64);
    bottom->addStretch(1);
    more_ = new QPushButton(this);
    more_->setObjectName(QStringLiteral("config.more"));
    more_->setFlat(true);
    more_->setFixedWidth(100);
    more_->setCursor(Qt::PointingHandCursor);
    more_->setStyleSheet(QStringLiteral("QPushButton{border:none;color:#606266;font-size:14px;}"));
    bottom->addWidget(more_);
    bottom->addStretch(1);
    confirm_ = new QPushButton(QString::fromUtf8("\u2192"), this);
    confirm_->setObjectName(QStringLiteral("config.confirm"));
    confirm_->setFixedSize(64, 64);
    bottom->addWidget(confirm_);
    root->addLayout(bottom);

    // Typed or set through the accessibility interface alike.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Text that addressText already holds is ignored, so setting the field to the current
        // address does not clear an error that still applies.
        if (!controller() || controller()->addressText() == text) return;
        controller()->addressText = text;
        controller()->errorText = std::nullopt;
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { confirm(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    connect(more_, &QPushButton::clicked, this, [this] { popup_->setVisible(!popup_->isVisible()); });
}

std::shared_ptr<CommonConfigManagerController> CommonConfigManagerWidget::createController() {
    // No QObject parent is passed, which leaves the shared pointer as the sole owner; a parent
    // would delete the controller a second time.
    return std::make_shared<CommonConfigManagerController>(manager_, login_, client_, user_, signIn_, config_);
}

void CommonConfigManagerWidget::initState() {
    BaseView::initState();
    CommonConfigManagerController* c = controller();
    field_->setText(c->managerAddress());
    // Set directly as well, because setText emits no textChanged when the field already holds the
    // same text, as with an empty address.
    c->addressText = c->managerAddress();
    // Taken once; later rebuilds draw the chips from this copy and do not ask the history again.
    history_ = c->historyAddresses();
    addUiActionListener(UiActionType::configManagerSwitchSuccess,
                        [this](const QVariant&, const QVariant&, const QVariant&) { onSwitchSuccess(); });
    // Subscribing after the initial values are set keeps those assignments from triggering
    // redraws; the rebuild at the end does the first one.
    subs_ += c->errorText.listen([this](const std::optional<QString>&) { rebuild(); });
    subs_ += c->switching.listen([this](const bool&) { updateConfirm(); });
    subs_ += c->addressText.listen([this](const QString&) { updateConfirm(); });
    rebuild();
}

void CommonConfigManagerWidget::disposeState() {
    subs_.cancelAll();
    // Fired only when the page closes without a successful switch, since onSwitchSuccess sends its
    // own event.
    if (!switched_) AppEventBus::instance().fire(ConfigManagerExitedEvent{});
}

void CommonConfigManagerWidget::rebuild() {
    CommonConfigManagerController* c = controller();
    if (!c) return;
    field_->setPlaceholderText(kit::tr(QStringLiteral("configDoroAddress")));
    // The controller stores a key, so translating it here lets a later rebuild show the error in
    // the language then in use.
    const QString error = c->errorText().has_value() ? kit::tr(*c->errorText()) : QString();
    error_->setText(error);
    error_->setVisible(!error.trimmed().isEmpty());
    historyTitle_->setText(kit::tr(QStringLiteral("history")));
    more_->setText(kit::tr(QStringLiteral("more")) + QString::fromUtf8(" \u25BE"));
    popupText_->setText(kit::tr(QStringLiteral("usedOfficialServer")) + QStringLiteral(" (") + officialHost() +
                        QStringLiteral(")"));
    buildHistory();
    updateConfirm();
}

// Throws away the old chip rows and lays them out afresh from history_. Taking an item out of a
// layout passes its ownership to the caller, so rows and inner items, stretches included, are
// deleted by hand.
void CommonConfigManagerWidget::buildHistory() {
    while (QLayoutItem* item = chipRows_->takeAt(0)) {
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                // A chip's own click can lead here: it sets the field, which clears the error,
                // which rebuilds. Deferred deletion keeps that button and its handler alive until
                // the click has been dealt with.
                if (QWidget* w = inner->widget()) w->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    // Chips in rows as wide as the page allows.
    const int maxWidth = std::max(200, width() - 32);
    QHBoxLayout* line = nullptr;
    int used = 0;
    for (const QString& address : history_) {
        auto* chip = new QPushButton(address, chips_);
        chip->setObjectName(QStringLiteral("config.history.chip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral(
            "QPushButton{background:#FFFFFF;border:1px solid #DCDFE6;border-radius:4px;padding:4px 8px;font-size:12px;"
            "color:#303133;}"));
        // The 24 covers 16 pixels of side padding and 2 of border, with 6 to spare.
        const int w = QFontMetrics(chip->font()).horizontalAdvance(address) + 24;
        // With a limit of 368 and chips of 150, 150 and 100, the first two bring used to 316; the
        // third would reach 416 and opens a new row. A chip wider than the limit still gets a row
        // to itself.
        if (!line || used + w > maxWidth) {
            line = new QHBoxLayout();
            line->setSpacing(8);
            line->addStretch(1);
            chipRows_->addLayout(line);
            used = 0;
        }
        // Inserted just before the trailing stretch, which keeps the chips in history order and
        // pushed to the left.
        line->insertWidget(line->count() - 1, chip);
        used += w + 8;
        connect(chip, &QPushButton::clicked, this, [this, address] {
            // A chip only fills in the address; the join waits for confirm.
            field_->setText(address);
            if (controller()) controller()->addressText = address;
        });
    }
}

bool CommonConfigManagerWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popupText_ && event->type() == QEvent::MouseButtonRelease) chooseOfficial();
    // The release is passed on rather than swallowed, so the label still handles it as usual.
    return BaseView::eventFilter(watched, event);
}

void CommonConfigManagerWidget::updateConfirm() {
    CommonConfigManagerController* c = controller();
    // An address of blanks counts as empty, and a missing controller disables the button too.
    const bool enabled = c && !c->addressText().trimmed().isEmpty() && !c->switching();
    confirm_->setEnabled(enabled);
    confirm_->setStyleSheet(enabled ? QStringLiteral("QPushButton{background:#006CFF;color:white;border-radius:32px;"
                                                     "font-size:24px;border:none;}")
                                    : QStringLiteral("QPushButton{background:#E5E6EB;color:white;border-radius:32px;"
                                                     "font-size:24px;border:none;}"));
}

void CommonConfigManagerWidget::confirm() {
    CommonConfigManagerController* c = controller();
    // The button's conditions are tested again because Return in the field comes here without
    // passing through the button.
    if (!c || c->switching() || c->addressText().trimmed().isEmpty()) return;
    field_->clearFocus();
    // The task runs unattended; its outcome comes back through errorText, toasts and the success
    // action.
    kit::spawn(c->setAddress(field_->text().trimmed()), QStringLiteral("setAddress"));
}

// Unlike a history chip, this choice starts the join at once, and it is ignored while a switch is
// running.
void CommonConfigManagerWidget::chooseOfficial() {
    CommonConfigManagerController* c = controller();
    if (!c || c->switching()) return;
    popup_->hide();
    const QString host = officialHost();
    field_->setText(host);
    c->addressText = host;
    field_->clearFocus();
    kit::spawn(c->setAddress(host), QStringLiteral("setAddress"));
}

void CommonConfigManagerWidget::onSwitchSuccess() {
    // Set before the deferred step, so that a page closed in between does not also fire the exit
    // event.
    switched_ = true;
    // The success action is emitted from inside switchManager, so navigation waits for the next
    // event loop turn instead of possibly tearing down the page in the middle of it. With this as
    // context, the timer does nothing if the page is destroyed first.
    QTimer::singleShot(0, this, [] {
        AppEventBus::instance().fire(LoginInitConfigRequestedEvent{});
        kit::Navigator* nav = kit::Navigator::root();
        if (!nav || nav->currentRoute() == kLogin) return;
        if (nav->previousRoute() == kLogin) {
            // When login lies directly below, going back returns to that existing screen. The loop
            // also ends when back() reports failure, so it cannot spin on a route that will not
            // close.
            while (nav->currentRoute() != kLogin && nav->back()) {}
        } else {
            // Reached when the page was opened from somewhere other than login, so there is no
            // login screen directly below to return to.
            nav->offAll(kLogin);
        }
    });
}

}  // namespace doro
