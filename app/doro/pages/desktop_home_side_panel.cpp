/*
 * Keeps the one screen embedded in the home page's side panel in step with the page's state. A
 * state change schedules a pass for the next event loop turn; the pass turns the state into a
 * content id and, if that differs from the current id, tears the old screen down, then builds and
 * mounts the new one. The builders hook into the screens' controllers as these are created: some
 * are remembered for later reloads, and actions such as upgrade or checkout are intercepted and
 * turned into calls on the page. Interceptors live as long as the content they were made for.
 */
#include "doro/pages/desktop_home_side_panel.h"

#include "doro/pages/desktop_home_page.h"
#include "doro/pages/home_panels.h"
#include "shared/base/external_url.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/subscription/subscription_dialogs.h"
#include "shared/common/subscription/subscription_type.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/models/user_model.h"
#include "shared/modules/account_setting/common_account_setting_controller.h"
#include "shared/modules/account_setting/common_account_setting_widget.h"
#include "shared/modules/device_management/common_device_management_controller.h"
#include "shared/modules/device_management/common_device_management_widget.h"
#include "shared/modules/device_management/common_device_summary_count_text.h"
#include "shared/modules/feedback/common_feedback_detail_widget.h"
#include "shared/modules/feedback/common_feedback_list_widget.h"
#include "shared/modules/feedback/common_feedback_submit_widget.h"
#include "shared/modules/feedback/feedback_panel_widget.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"
#include "shared/modules/more_settings/common_more_settings_widget.h"
#include "shared/modules/my_subscribe/common_my_subscribe_controller.h"
#include "shared/modules/my_subscribe/common_my_subscribe_widget.h"
#include "shared/modules/subscription_plan/common_subscription_plan_widget.h"
#include "shared/net/services/user_service.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/mountable.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {

namespace {

const QString kDesktopHomeSidePanelTag = QStringLiteral("DesktopHome");
// Joined to a short name to make a content id and cut off again by length in applyContent and
// build. The prefix has 16 characters, so "home.side_panel.feedback" becomes "feedback" after
// mid(16). A new id must start with it, or the name left after the cut will match no builder.
const QString kPrefix = QStringLiteral("home.side_panel.");

// An empty page standing for a screen that cannot be made here.
QWidget* emptyPage(const QString& id) {
    auto* w = new QWidget;
    // The suffix keeps this name apart from the holder that applyContent puts around it, which
    // carries the bare id. The widget has no parent until the holder's layout takes it.
    w->setObjectName(id + QStringLiteral(".empty"));
    return w;
}

QLabel* titleLabel(const QString& key, QWidget* parent) {
    auto* l = new QLabel(kit::tr(key), parent);
    l->setObjectName(QStringLiteral("home.side_panel.title"));
    // The panel stays open over a language switch: its title follows.
    kit::onLanguageChanged(l, [l, key] { l->setText(kit::tr(key)); });
    // Shows a translation literally; by default a label would guess from the text whether to read
    // it as rich text.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(16);
    f.setWeight(QFont::Medium);
    l->setFont(f);
    return l;
}

// Opens the checkout page in the browser, then (after the current event) the pay dialog whose
// button reloads the user.
QCoro::Task<> runCheckout(QPointer<DesktopHomePage> page, SubscriptionPayIntent intent, net::UserService* users) {
    // The coroutine takes its arguments by value, so the intent outlives the action that carried
    // it. The page is a guarded pointer because it can be gone by the time the dialog step runs.
    if (!page) co_return;
    page->setShowChoosePlan(false);
    // Both outcomes go on to the dialog step below. The warning leaves the address itself out of
    // the log.
    if (isAllowedPaymentUrl(intent.uri)) {
        openExternalUrl(intent.uri);
    } else {
        logUtil().warning(QStringLiteral("Checkout address refused"), kDesktopHomeSidePanelTag);
    }
    // With the page as the timer's context, the call is dropped if the page is destroyed first.
    // The reload callback holds a plain pointer to the user service, so the service has to outlive
    // the dialog.
    QTimer::singleShot(0, page, [page, users] {
        if (!page) return;
        SubscriptionManager::showPayDialog(page, [users] {
            if (users) kit::spawn(users->getUserInfo(), QStringLiteral("DesktopHome.payReload"));
        });
    });
}

}  // namespace

DeviceHeaderLine::DeviceHeaderLine(UserModel* user, QWidget* parent) : QWidget(parent), user_(user) {
    setObjectName(QStringLiteral("home.side_panel.devices.header"));
    auto* h = new QHBoxLayout(this);
    // In line with the device cards' own 12 px.
    h->setContentsMargins(12, 0, 12, 0);
    h->setSpacing(6);
    QFont f = font();
    f.setPixelSize(14);
    summary_ = new CommonDeviceSummaryCountText(false, 0, 0, f, {}, this);
    // A style sheet, not a palette: the panel's own style sheet would reset a palette colour.
    summary_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }")
            .arg(vexa::semantic_theme::color(QStringLiteral("color.semantic.type_bg.brand"), QColor(0x1677FF)).name()));
    h->addWidget(summary_);
    loading_ = new LoadingWidget(14, 0, this);
    loading_->setObjectName(QStringLiteral("home.side_panel.devices.header.loading"));
    h->addWidget(loading_);
    h->addStretch(1);
    // Without a controller these listeners change nothing visible, since refresh then shows the
    // no-counts form. setController replaces them with a new set.
    if (user_) {
        subs_ += user_->onlineDevicesCount.listen([this](const int&) { refresh(); });
        subs_ += user_->deviceModel.deviceList.listen([this](const auto&) { refresh(); });
    }
    refresh();
}

void DeviceHeaderLine::setController(CommonDeviceManagementController* controller) {
    if (controller == controller_) return;
    controller_ = controller;
    // Drops the user's listeners together with those of the previous controller, which is why the
    // user's are taken again just below. Without that, the counts would stop following the user
    // model after the first controller change.
    subs_.cancelAll();
    if (user_) {
        subs_ += user_->onlineDevicesCount.listen([this](const int&) { refresh(); });
        subs_ += user_->deviceModel.deviceList.listen([this](const auto&) { refresh(); });
    }
    // A null controller is allowed and leaves only the user's listeners; refresh then returns the
    // line to its state without counts or loading sign.
    if (controller) {
        subs_ += controller->loading.listen([this](const bool&) { refresh(); });
        subs_ += controller->loadedOnce.listen([this](const bool&) { refresh(); });
    }
    refresh();
}

CommonDeviceManagementController* DeviceHeaderLine::controller() const { return controller_; }

QString DeviceHeaderLine::text() const { return summary_->text(); }

// isVisibleTo asks whether the sign would show if this line did, so the answer holds even while
// the line or the panel around it is hidden.
bool DeviceHeaderLine::showsLoading() const { return loading_->isVisibleTo(this); }

// Recomputes the whole line from current values, so it does not matter which listener fired or in
// what order. The loading sign belongs to the first load only: loading true with loadedOnce false
// shows it, while a later reload, with both true, keeps the counts and leaves the sign hidden.
void DeviceHeaderLine::refresh() {
    if (!controller_) {
        summary_->setCounts(false, 0, 0);
        loading_->setVisible(false);
        return;
    }
    const int online = user_ ? user_->onlineDevicesCount() : 0;
    const int total = user_ ? static_cast<int>(user_->deviceModel.deviceList.size()) : 0;
    summary_->setCounts(controller_->loadedOnce(), online, total);
    loading_->setVisible(controller_->loading() && !controller_->loadedOnce());
}

DesktopHomeSidePanel::DesktopHomeSidePanel(DesktopHomePage& page, std::shared_ptr<HomePanels> panels, QWidget* parent)
    : QWidget(parent), page_(page), panels_(std::move(panels)) {
    if (panels_) services_ = panels_->sidePanel();
    setObjectName(QStringLiteral("home.side_panel.content"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    connect(&page_, &DesktopHomePage::panelRefreshRequested, this, &DesktopHomeSidePanel::refreshOnPanelChange);
    connect(&page_, &DesktopHomePage::stateChanged, this, &DesktopHomeSidePanel::scheduleContent);
    // The first content also arrives through the timer, so contentId() is empty and content() is
    // null until the event loop has run once after construction.
    scheduleContent();
}

CommonAccountSettingController* DesktopHomeSidePanel::accountSettingController() const {
    return accountSettingController_;
}

CommonDeviceManagementController* DesktopHomeSidePanel::deviceManagementController() const {
    return deviceManagementController_;
}

CommonMySubscribeController* DesktopHomeSidePanel::mySubscribeController() const { return mySubscribeController_; }

DesktopHomeSidePanel::~DesktopHomeSidePanel() {
    // The content goes first, while the page can still hear the feedback panel's clearing; the
    // page itself is being taken down when the panel is, so it is not told.
    closing_ = true;
    // Cancelled ahead of the content, in the same order as applyContent, because the action buses
    // they were taken on belong to the controllers of that content.
    for (auto& s : interceptors_) s.cancel();
    if (content_) {
        kit::disposeTree(content_);
        // Deleted here and not left to the QWidget destructor, which removes children only after
        // this class's members are gone. The disposal callbacks still use those members.
        delete content_;
    }
}

// Maps the page state to the id of the one screen to show; an empty id means the panel has no
// content. A sub-view flag counts only under its own destination: showChoosePlan, for example, has
// no effect while the login devices are chosen.
QString DesktopHomeSidePanel::contentFor(const DesktopHomePage& page) {
    const DesktopHomePageState& s = page.state();
    if (!s.selectedIndex) return {};
    switch (static_cast<HomeNavDestination>(*s.selectedIndex)) {
        case HomeNavDestination::mySubscription:
            return kPrefix + (s.showChoosePlan ? QStringLiteral("choose_plan") : QStringLiteral("my_subscription"));
        case HomeNavDestination::loginDevices:
            return kPrefix + QStringLiteral("login_devices");
        case HomeNavDestination::moreSettings:
            // Feedback is tested first, so it wins when both flags are set.
            if (s.showFeedback) return kPrefix + QStringLiteral("feedback");
            if (s.showAccountSecurity) return kPrefix + QStringLiteral("account_security");
            return kPrefix + QStringLiteral("more_settings");
    }
    // Reached by an index that matches no destination; it is treated like no selection.
    return {};
}

// Reloads the controllers alive at the moment of the call. The content is swapped on a later event
// loop turn, so a screen still to be built for this index is not reached here. The account reload
// does not depend on the index, only on that screen being alive. The reloads are started and not
// awaited.
void DesktopHomeSidePanel::refreshOnPanelChange(int index) {
    refreshAccountSecurity();
    const auto destination = static_cast<HomeNavDestination>(index);
    if (destination == HomeNavDestination::loginDevices && deviceManagementController_)
        kit::spawn(deviceManagementController_->refreshDeviceList(), QStringLiteral("DesktopHome.refreshDevices"));
    if (destination == HomeNavDestination::mySubscription && mySubscribeController_)
        kit::spawn(mySubscribeController_->refreshData(), QStringLiteral("DesktopHome.refreshSubscription"));
}

void DesktopHomeSidePanel::refreshAccountSecurity() {
    if (accountSettingController_)
        kit::spawn(accountSettingController_->refreshUserInfo(), QStringLiteral("DesktopHome.refreshAccount"));
}

// The content changes after the current event: an embedded screen may be asking for the change
// from inside its own controller's action.
void DesktopHomeSidePanel::scheduleContent() {
    // Folds several state changes in one turn into a single pass that reads the final state. If
    // three signals arrive before the timer fires, the first sets the flag, the other two return
    // here, and applyContent runs once.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass, so that a state change raised while the content is being built
        // schedules another pass and is not lost.
        pending_ = false;
        applyContent();
    });
}

void DesktopHomeSidePanel::applyContent() {
    const QString id = contentFor(page_);
    // A state change that leads to the same id keeps the live screen and whatever the user has
    // entered in it. For example, showFeedback changing while the login devices are chosen still
    // gives "home.side_panel.login_devices".
    if (id == contentId_) return;
    for (auto& s : interceptors_) s.cancel();
    interceptors_.clear();
    if (content_) {
        kit::disposeTree(content_);
        // The old screen leaves view at once but is deleted on a later turn, so code of its own
        // that is still on the stack can finish. Clearing content_ stops content() from handing it
        // out in between.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // Set before building, so the id stands even when the build falls back to the empty page. That
    // page then remains until the state leads to a different id.
    contentId_ = id;
    if (id.isEmpty()) return;
    QWidget* built = nullptr;
    try {
        built = build(id);
    } catch (const kit::DepsError& e) {
        logUtil().warning(QStringLiteral("Side panel content unavailable: ") + QString::fromUtf8(e.what()),
                          kDesktopHomeSidePanelTag);
        built = emptyPage(id);
    }
    auto* holder = new QWidget(this);
    holder->setObjectName(id);
    auto* v = new QVBoxLayout(holder);
    // The embedded screens keep their own side space (the headers made here match it); the
    // feedback panel keeps its own space all round.
    if (id.mid(kPrefix.size()) == QLatin1String("feedback")) v->setContentsMargins(0, 0, 0, 0);
    else v->setContentsMargins(0, 16, 0, 16);
    v->setSpacing(0);
    v->addWidget(built, 1);
    dynamic_cast<QVBoxLayout*>(layout())->addWidget(holder);
    content_ = holder;
    // The holder is mounted before its descendants, and the list of descendants is taken after
    // that, so widgets added while the holder mounts are included. The screen is shown once
    // mounting is done.
    kit::mount(holder);
    for (QWidget* w : holder->findChildren<QWidget*>()) kit::mount(w);
    holder->show();
}

QWidget* DesktopHomeSidePanel::build(const QString& id) {
    // applyContent catches this, so a panel without services still gets a holder with the right id
    // around an empty page.
    if (!panels_) throw kit::DepsError("no panel services");
    // Each builder owns its panel until it returns it: a screen that throws takes the panel's
    // parts made before it along.
    const QString name = id.mid(kPrefix.size());
    if (name == QLatin1String("choose_plan")) return buildChoosePlan();
    if (name == QLatin1String("my_subscription")) return buildMySubscription();
    if (name == QLatin1String("login_devices")) return buildDevices();
    if (name == QLatin1String("feedback")) return buildFeedback();
    if (name == QLatin1String("account_security")) return buildAccountSecurity();
    // What remains is "more_settings", the last of the names contentFor can produce. A new name
    // needs its own line above, or it would open this screen.
    return buildMoreSettings();
}

QWidget* DesktopHomeSidePanel::buildMySubscription() {
    // Made without a parent; the holder's layout in applyContent takes ownership.
    auto* view = panels_->mySubscription(nullptr);
    QPointer<DesktopHomeSidePanel> self(this);
    view->setOnControllerCreated([self](CommonMySubscribeController* c) {
        if (!self) return;
        self->mySubscribeController_ = c;
        self->keep(c->uiActionBus.intercept(UiActionType::mySubscribeRequestUpgrade,
                                            [self](const QVariant&, const QVariant&, const QVariant&) {
                                                if (self) {
                                                    // The controller is still dispatching its action
                                                    // here. The page is told on the next turn, when that
                                                    // call has returned, and the pointer is checked
                                                    // again because the panel may have gone meanwhile.
                                                    QTimer::singleShot(0, self, [self] {
                                                        if (self) self->page_.handleShowChoosePlan();
                                                    });
                                                }
                                                return true;
                                            }));
    });
    view->setOnControllerDisposed([self](CommonMySubscribeController*) {
        if (self) self->mySubscribeController_ = nullptr;
    });
    return view;
}

QWidget* DesktopHomeSidePanel::buildChoosePlan() {
    auto owned = std::make_unique<QWidget>();
    QWidget* panel = owned.get();
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    header->setSpacing(20);
    QPointer<DesktopHomePage> page(&page_);
    auto* back = new CommonBackButton(
        [page] {
            if (page) page->setShowChoosePlan(false);
        },
        {}, panel);
    back->setObjectName(QStringLiteral("home.side_panel.choose_plan.back"));
    header->addWidget(back);
    header->addWidget(titleLabel(QStringLiteral("chooseDataPlanPage"), panel));
    header->addStretch(1);
    v->addLayout(header);
    v->addSpacing(24);
    auto* chooser = panels_->choosePlan(panel);
    net::UserService* users = services_.users;
    chooser->setOnControllerCreated([this, page, users](CommonSubscriptionPlanController* c) {
        keep(c->uiActionBus.intercept(UiActionType::subscriptionCheckout,
                                      [page, users](const QVariant& data1, const QVariant&, const QVariant&) {
                                          // The metaType test demands exactly this type, where
                                          // canConvert alone would also accept a value that merely
                                          // converts to it. An empty or foreign payload gives
                                          // false and starts no checkout.
                                          if (!data1.canConvert<SubscriptionPayIntent>() ||
                                              data1.metaType() != QMetaType::fromType<SubscriptionPayIntent>())
                                              return false;
                                          kit::spawn(runCheckout(page, data1.value<SubscriptionPayIntent>(), users),
                                                     QStringLiteral("DesktopHome.checkout"));
                                          return true;
                                      }));
    });
    v->addWidget(chooser, 1);
    return owned.release();
}

QWidget* DesktopHomeSidePanel::buildDevices() {
    auto owned = std::make_unique<QWidget>();
    QWidget* panel = owned.get();
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new DeviceHeaderLine(services_.user, panel);
    // Remembered before the device view is made, so that the controller callbacks below find the
    // header. It is a guarded pointer: if making the view throws, the header is deleted with the
    // panel and this turns null by itself.
    deviceHeader_ = header;
    v->addWidget(header);
    v->addSpacing(10);
    CommonDeviceManagementConfig config;
    config.unbindInteraction = CommonDeviceManagementUnbindInteraction::iconButton;
    config.listDisplayType = CommonDeviceManagementListDisplayType::listView;
    auto* view = panels_->devices(config, panel);
    QPointer<DesktopHomeSidePanel> self(this);
    view->setOnControllerCreated([self](CommonDeviceManagementController* c) {
        // A repeated report of the same controller is ignored. Otherwise the header is bound along
        // with the field, so both refer to the same controller.
        if (!self || self->deviceManagementController_ == c) return;
        self->deviceManagementController_ = c;
        if (self->deviceHeader_) self->deviceHeader_->setController(c);
    });
    view->setOnControllerDisposed([self](CommonDeviceManagementController* c) {
        // Only the current controller's disposal clears the field. If a newer controller has
        // already registered, a late report from the old one must not unbind it from the header.
        if (!self || self->deviceManagementController_ != c) return;
        self->deviceManagementController_ = nullptr;
        if (self->deviceHeader_) self->deviceHeader_->setController(nullptr);
    });
    v->addWidget(view, 1);
    return owned.release();
}

QWidget* DesktopHomeSidePanel::buildMoreSettings() {
    // This controller is not remembered, so there is no disposal callback. What stays are its two
    // interceptors, which applyContent cancels at the next change of content.
    auto* view = panels_->moreSettings(nullptr);
    QPointer<DesktopHomeSidePanel> self(this);
    view->setOnControllerCreated([self](CommonMoreSettingsController* c) {
        if (!self) return;
        self->keep(c->uiActionBus.intercept(UiActionType::accountSettingNavigateToAccountSecurity,
                                            [self](const QVariant&, const QVariant&, const QVariant&) {
                                                QTimer::singleShot(0, self, [self] {
                                                    if (!self) return;
                                                    self->page_.setShowAccountSecurity(true);
                                                    self->refreshAccountSecurity();
                                                });
                                                return true;
                                            }));
        self->keep(c->uiActionBus.intercept(UiActionType::moreSettingsNavigateToFeedback,
                                            [self](const QVariant&, const QVariant&, const QVariant&) {
                                                QTimer::singleShot(0, self, [self] {
                                                    if (self) self->page_.setShowFeedback(true);
                                                });
                                                return true;
                                            }));
    });
    return view;
}

QWidget* DesktopHomeSidePanel::buildAccountSecurity() {
    auto owned = std::make_unique<QWidget>();
    QWidget* panel = owned.get();
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QWidget(panel);
    header->setFixedHeight(32);
    QPointer<DesktopHomePage> page(&page_);
    auto* back = new CommonBackButton(
        [page] {
            if (page) page->setShowAccountSecurity(false);
        },
        {}, header);
    back->setObjectName(QStringLiteral("home.side_panel.account_security.back"));
    QLabel* title = titleLabel(QStringLiteral("accountSecurity"), header);
    title->setAlignment(Qt::AlignCenter);
    auto* h = new QHBoxLayout(header);
    // The rows below have their own 16 px side space; the header matches it.
    h->setContentsMargins(16, 0, 16, 0);
    h->addWidget(back);
    h->addWidget(title, 1);
    // Balances the back button so that the title sits in the middle.
    h->addSpacing(back->sizeHint().width());
    v->addWidget(header);
    v->addSpacing(24);
    CommonAccountSettingConfig config;
    config.layoutMode = CommonAccountSettingLayoutMode::embeddedPanel;
    auto* view = panels_->accountSecurity(config, panel);
    QPointer<DesktopHomeSidePanel> self(this);
    view->setOnControllerCreated([self](CommonAccountSettingController* c) {
        // Kept so that refreshAccountSecurity has something to reload; while this screen is not
        // alive the field is null and that method does nothing.
        if (self) self->accountSettingController_ = c;
    });
    view->setOnControllerDisposed([self](CommonAccountSettingController*) {
        if (self) self->accountSettingController_ = nullptr;
    });
    v->addWidget(view, 1);
    return owned.release();
}

// Connects the feedback panel to the page in both directions: its close request clears
// showFeedback, which leads back to the screen underneath, and its leave check is stored in the
// page's state. Both callbacks test closing_ because page_ is a plain reference and cannot show
// that the page is being destroyed.
QWidget* DesktopHomeSidePanel::buildFeedback() {
    QPointer<DesktopHomeSidePanel> self(this);
    return new FeedbackPanelWidget(
        panels_->feedback(),
        [self] {
            if (self && !self->closing_) self->page_.setShowFeedback(false);
        },
        [self](FeedbackPanelWidget::CanExit check) {
            if (self && !self->closing_) self->page_.setFeedbackCanExit(std::move(check));
        });
}

}  // namespace doro
