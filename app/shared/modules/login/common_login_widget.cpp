/*
 * Runs the life of the sign-in screen: initState connects the controller, fields, countdowns and
 * app events to the widget, and disposeState undoes those links. State changes lead to
 * scheduleRebuild, which gathers them into one rebuildNow after the current event; that swaps the
 * body widget or keeps it when its key is unchanged. Back requests go to the step being shown. The
 * privacy dialog and the manager switch are coroutines, so they check after waiting that the
 * screen still exists before touching it.
 */
#include "shared/modules/login/common_login_widget.h"

#include "shared/base/app_event_bus.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/debouncer.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/models/manager_config.h"
#include "shared/modules/forgot_password/common_forgot_password_controller.h"
#include "shared/modules/login/cancelable_loading_dialog.h"
#include "shared/modules/login/login_external_sign_in.h"
#include "shared/modules/login/login_privacy_line.h"
#include "shared/modules/mfa_setup/common_mfa_setup_controller.h"
#include "shared/net/grpc_client.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/mountable.h"
#include "kit/navigator.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {

namespace {
const QString kCommonLoginWidgetTag = QStringLiteral("CommonLoginWidget");
}  // namespace

CommonLoginWidget::CommonLoginWidget(CommonLoginServices services, CommonForgotPasswordServices recovery,
                                     CommonLoginConfig config, double maxContentWidth, QWidget* parent)
    : BaseView(parent), config_(config), maxContentWidth_(maxContentWidth), services_(services), recovery_(recovery) {
    setObjectName(QStringLiteral("login.view"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Lets the screen itself take keyboard focus, so keyPressEvent can see Escape and the back
    // key.
    setFocusPolicy(Qt::StrongFocus);
}

CommonLoginWidget::~CommonLoginWidget() = default;

std::shared_ptr<CommonLoginController> CommonLoginWidget::createController() {
    return std::make_shared<CommonLoginController>(services_, config_);
}

void CommonLoginWidget::initState() {
    BaseView::initState();
    // The controller gets plain pointers to objects this widget owns, which is why disposeState
    // sets them back to null.
    CommonLoginController* c = controller();
    // 1. the error texts and the phone countdown go to the controller
    c->errorManager = &errors_;
    c->countdown = &codes_.countdown(QStringLiteral("phone"));

    // 2. a countdown that starts means a code went out: the code screen opens
    watchers_ += codes_.countdown(QStringLiteral("phone")).isCounting.listen([this](const bool& on) {
        // The end of a countdown also arrives here and is ignored, so the code screen stays open
        // when the time runs out.
        if (!on || !mounted()) return;
        // Stores the account as it stands when the countdown starts, then opens the code screen
        // with empty cells.
        codes_.remember(QStringLiteral("phone"), phoneAccountKey());
        showCodeInput_ = true;
        cells_.clear();
        scheduleRebuild();
    });
    watchers_ += codes_.countdown(QStringLiteral("email")).isCounting.listen([this](const bool& on) {
        if (!on || !mounted()) return;
        codes_.remember(QStringLiteral("email"), emailAccountKey());
        showCodeInput_ = true;
        cells_.clear();
        scheduleRebuild();
    });

    // 3. edits clear their field's error and free a code sent to another account
    connect(&phone_, &vexa::TextEditingController::changed, this, [this] {
        if (!errors_.getError(QStringLiteral("account"))().isEmpty()) errors_.clearError(QStringLiteral("account"));
        codes_.accountEdited(QStringLiteral("phone"), phoneAccountKey());
    });
    // Phone and e-mail share the "account" error, so an edit in either field clears it.
    connect(&email_, &vexa::TextEditingController::changed, this, [this] {
        if (!errors_.getError(QStringLiteral("account"))().isEmpty()) errors_.clearError(QStringLiteral("account"));
        codes_.accountEdited(QStringLiteral("email"), emailAccountKey());
    });
    connect(&password_, &vexa::TextEditingController::changed, this, [this] {
        if (!errors_.getError(QStringLiteral("password"))().isEmpty()) errors_.clearError(QStringLiteral("password"));
    });
    // The plain code field and the code cells share one error in the same way.
    for (vexa::TextEditingController* f : {&code_, &cells_})
        connect(f, &vexa::TextEditingController::changed, this, [this] {
            if (!errors_.getError(QStringLiteral("code"))().isEmpty()) errors_.clearError(QStringLiteral("code"));
        });

    // 4. the controller's UI actions
    QPointer<CommonLoginWidget> self(this);
    // These callbacks hold a QPointer rather than this, so a call that comes after the widget is
    // gone finds null and does nothing.
    addUiActionListener(UiActionType::loginShowPrivacyDialog,
                        [self](const QVariant&, const QVariant&, const QVariant&) {
                            if (self) kit::spawn(self->showPrivacyDialog(), QStringLiteral("privacyDialog"));
                        });
    addUiActionListener(UiActionType::loginManagerChange, [self](const QVariant&, const QVariant&, const QVariant&) {
        if (self) self->handleLoginInitConfig();
    });
    addUiActionListener(UiActionType::loginExitCodeInput, [self](const QVariant&, const QVariant&, const QVariant&) {
        if (!self || !self->mounted()) return;
        // Both countdowns stop, whichever tab is open; leaveCodeInput runs only if the code screen
        // is up.
        self->codes_.stop(QStringLiteral("phone"));
        self->codes_.stop(QStringLiteral("email"));
        if (self->showCodeInput_) self->leaveCodeInput();
    });
    addUiActionListener(UiActionType::commonLoading, [](const QVariant& on, const QVariant&, const QVariant&) {
        // Only a bool that is true shows the overlay. A missing argument or one of another type
        // hides it.
        if (on.typeId() == QMetaType::Bool && on.toBool()) LoadingOverlay::show();
        else LoadingOverlay::hide();
    });

    // 5. the version dialog's manager switch runs here while the screen lives
    if (net::GrpcClient* client = services_.client)
        client->setOnSwitchManager([self] {
            if (self) self->handleSwitchManagerBeforeLogin();
        });

    // 6. a language change re-picks the country, the last sign-in and the error texts
    if (AppVersionService* app = AppVersionService::instance()) {
        watchers_ += app->isChinese.listen([self](const bool&) {
            // The work runs 50 ms after the change, and the screen may have closed by then, so it
            // is checked when the timer fires.
            QTimer::singleShot(50, self, [self] {
                if (!self || !self->mounted()) return;
                // A country the user picked stays; only a stored or default one is worked out
                // again.
                self->controller()->refreshPhoneCountryState();
                self->resolveLastLoginVisibility();
                self->errors_.updateAllErrorsByLocale();
                self->scheduleRebuild();
            });
        });
    }

    // 7. the phone country and the last sign-in as stored
    c->refreshPhoneCountryState();
    resolveLastLoginVisibility();

    // 8. the method switches
    watchers_ += Config::instance().newLoginMethodResp.listen([this](const auto&) {
        if (!mounted()) return;
        resolveLastLoginVisibility();
        scheduleRebuild();
    });
    watchers_ += Config::instance().newLoginTabsText.listen([this](const auto&) {
        if (!mounted()) return;
        resolveLastLoginVisibility();
        scheduleRebuild();
    });

    // 9. the country list
    watchers_ += c->countryCodes.listen([this](const auto&) {
        if (!mounted()) return;
        validatePhoneLastLoginSnapshotAfterCountryCodesLoaded();
        scheduleRebuild();
    });

    // 10. the manager configuration page
    events_ += AppEventBus::instance().on<LoginInitConfigRequestedEvent>([self](const auto&) {
        if (self && self->mounted()) self->handleLoginInitConfig();
    });
    events_ += AppEventBus::instance().on<ConfigManagerExitedEvent>([self](const auto&) {
        if (!self || !self->mounted()) return;
        self->controller()->handleConfigManagerExited();
        self->handleLoginInitConfig();
    });

    // What the body shows follows the controller.
    auto redraw = [this](const auto&) {
        if (mounted()) scheduleRebuild();
    };
    watchers_ += c->loginStep.listen(redraw);
    watchers_ += c->isCodeLogin.listen(redraw);
    watchers_ += c->agreed.listen(redraw);
    watchers_ += c->selfRegistration.listen(redraw);
    watchers_ += c->selectedCountry.listen(redraw);
    watchers_ += c->rightPanelText.listen(redraw);
    auto loading = [this](const bool&) {
        if (!mounted()) return;
        // Applied to the current body at once, so clicks are blocked before the queued rebuild
        // runs.
        blockInteractionsWhileLoggingIn();
        scheduleRebuild();
    };
    watchers_ += c->isSendingCode.listen(loading);
    watchers_ += c->isLoginLoading.listen(loading);
    watchers_ += c->isPasskeyLoading.listen(loading);

    // 11. the Google and Apple sign-ins
    if (!externalSignIn_) externalSignIn_ = new LoginExternalSignIn(c, services_.google, this);

    rebuildNow();
    // A widget that is already visible may have had its show event before the controller existed,
    // when showEvent did nothing. This call makes up for it; the null event skips the BaseView
    // part.
    if (isVisible()) showEvent(nullptr);
}

void CommonLoginWidget::showEvent(QShowEvent* event) {
    if (event) BaseView::showEvent(event);
    // The flag is never reset here, so hiding and showing the screen again does not call onReady
    // twice.
    if (readyScheduled_ || !controller()) return;
    readyScheduled_ = true;
    QPointer<CommonLoginController> c(controller());
    // A zero timer puts onReady after the current event, when initState has finished and its
    // listeners are in place.
    QTimer::singleShot(0, this, [c] {
        if (c) c->onReady();
    });
}

// The order matters. Subscriptions and the debounced call are cancelled first so that nothing
// fires into a half-closed screen, and the controller loses its countdown pointer before codes_ is
// disposed.
void CommonLoginWidget::disposeState() {
    events_.cancelAll();
    CommonLoginController* c = controller();
    if (c) c->debouncer().cancel();
    watchers_.cancelAll();
    if (c) {
        c->errorManager = nullptr;
        c->countdown = nullptr;
    }
    // The client can outlive this screen, so it must not keep the screen's handler.
    if (net::GrpcClient* client = services_.client) client->setOnSwitchManager({});
    codes_.dispose();
    if (externalSignIn_) externalSignIn_->deleteLater();
}

void CommonLoginWidget::retranslate() {
    errors_.updateAllErrorsByLocale();
    rebuildNow();
}

void CommonLoginWidget::rebuild() { scheduleRebuild(); }

// Several changes in one event give one rebuild. If loginStep and isCodeLogin both change, the
// first call sets the flag and queues the timer, and the second returns at once.
void CommonLoginWidget::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QPointer<CommonLoginWidget> self(this);
    QTimer::singleShot(0, this, [self] {
        // A direct rebuildNow in the meantime clears the flag, and the timer then has nothing left
        // to do.
        if (self && self->rebuildPending_) self->rebuildNow();
    });
}

void CommonLoginWidget::rebuildNow() {
    rebuildPending_ = false;
    if (!mounted() || !controller()) return;
    const QString key = stepBodyKey();
    // A non-empty key that has not changed keeps the widget, and with it whatever state the step
    // holds. An empty key never matches, so such a body is built anew each time.
    if (body_ && !key.isEmpty() && key == bodyKey_) return;
    QWidget* old = body_;
    QWidget* next = buildStepBody();
    bodyKey_ = key;
    if (old) {
        column_->removeWidget(old);
        // The old tree is disposed at once but deleted later, because the rebuild may have been
        // started from a handler of one of its own widgets.
        kit::disposeTree(old);
        old->hide();
        old->deleteLater();
    }
    body_ = next;
    column_->addWidget(next, 1);
    // The MFA and recovery views start here (inside a frame when centred).
    if (next->property("stepBody").toBool()) {
        kit::mount(next);
        for (QWidget* child : next->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) kit::mount(child);
    }
    // The mouse block is an attribute of the body widget, so a new body needs it set again.
    blockInteractionsWhileLoggingIn();
}

// Blocks the mouse while a sign-in, a code request or a passkey request runs, and lifts the block
// when none does. Keyboard input is not affected.
void CommonLoginWidget::blockInteractionsWhileLoggingIn() {
    if (!body_ || !controller()) return;
    const CommonLoginController* c = controller();
    const bool busy = c->isLoginLoading() || c->isSendingCode() || c->isPasskeyLoading();
    // Bodies marked "stepBody" are left alone outside the login step, so an MFA or recovery view
    // stays clickable while the controller is busy.
    if (c->loginStep() == LoginStep::login || !body_->property("stepBody").toBool())
        body_->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
}

// ----- back -----

bool CommonLoginWidget::canPop() const {
    return controller() && controller()->loginStep() == LoginStep::login && !showCodeInput_;
}

void CommonLoginWidget::handleBackRequest() {
    if (canPop()) {
        if (kit::Navigator* nav = kit::Navigator::root()) nav->back();
        return;
    }
    CommonLoginController* c = controller();
    switch (c->loginStep()) {
        case LoginStep::forgotPassword:
            // The step's own controller goes first, as it may have an inner page to return to. If
            // it is gone, the login controller closes the step.
            if (recoveryController_) recoveryController_->handleBack();
            else c->onForgotPasswordClosed();
            break;
        case LoginStep::mfaSetup:
            // MFA setup goes back one page while it can; from its first page the whole MFA step is
            // cancelled.
            if (setupController_ && setupController_->canGoBack()) setupController_->goBack();
            else c->onMfaCancel(std::nullopt);
            break;
        case LoginStep::mfaVerify:
            c->onMfaCancel(std::nullopt);
            break;
        case LoginStep::login:
            if (showCodeInput_) leaveCodeInput();
            break;
    }
}

void CommonLoginWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        handleBackRequest();
        // Accepting the event keeps it from reaching the parent widget, which could act on the
        // same key again.
        event->accept();
        return;
    }
    BaseView::keyPressEvent(event);
}

// ----- the manager switch -----

void CommonLoginWidget::handleSwitchManagerBeforeLogin() {
    if (controller()->agreed()) {
        kit::spawn(doSwitchManager(), QStringLiteral("switchManager"));
        return;
    }
    QPointer<CommonLoginWidget> self(this);
    kit::spawn(showPrivacyDialog([self]() -> QCoro::Task<> {
                   if (!self) co_return;
                   auto run = self->doSwitchManager();
                   co_await std::move(run);
               }),
               QStringLiteral("switchManagerPrivacy"));
}

// Shuts the client down, clears the stored sign-in data and then opens the manager page. The steps
// run in this order so that a failed shutdown leaves storage as it was.
QCoro::Task<> CommonLoginWidget::doSwitchManager() {
    QPointer<CommonLoginWidget> self(this);
    controller()->toggleAgree(true);
    // Read before the first wait, since the route can change while the shutdown runs. It stops the
    // manager page from being opened again when it is already the current or the previous route.
    bool onConfigPage = false;
    if (kit::Navigator* nav = kit::Navigator::root())
        onConfigPage = nav->currentRoute() == QLatin1String("/config_manager") ||
                       nav->previousRoute() == QLatin1String("/config_manager");
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    phone_.clear();
    username_.clear();
    email_.clear();
    errors_.clearAll();
    if (net::GrpcClient* client = services_.client) {
        try {
            auto shutdown = client->shutdown(QStringLiteral("switchManager"), std::chrono::seconds(5));
            co_await std::move(shutdown);
        } catch (const std::exception& e) {
            kit::logWarning(kCommonLoginWidgetTag,
                            QStringLiteral("switch manager: shutdown failed: ") + QString::fromUtf8(e.what()));
            // Stops before anything stored is removed; the input fields and the error texts have
            // been cleared by then.
            co_return;
        }
    }
    if (!self) co_return;
    auto wipe = UserLoginStorage::removeAll();
    co_await std::move(wipe);
    // The screen is not checked between the two storage steps, so the second still runs if the
    // screen closes during the first.
    auto snapshot = UserLoginStorage::clearLastLoginSnapshot();
    co_await std::move(snapshot);
    if (!self || !self->mounted()) co_return;
    if (!onConfigPage)
        self->controller()->emitUiAction(UiActionType::commonNavigate, QStringLiteral("/config_manager"));
}

// ----- the privacy dialog -----

QCoro::Task<> CommonLoginWidget::showPrivacyDialog(std::function<QCoro::Task<>()> onAgreed) {
    QPointer<CommonLoginWidget> self(this);
    CommonLoginController* c = controller();
    kit::OverlayLayer* layer = overlayFor(this);
    // With no layer to show the dialog on, the held action is dropped just as on a refusal, so it
    // cannot run later without consent.
    if (!layer) {
        c->_clearDeferredAction();
        co_return;
    }
    auto shown = showLoginPrivacyDialog(layer, c->userAgreementText(), c->userAgreementUrl(), c->privacyPolicyUrl());
    const bool agreed = co_await std::move(shown);
    // The dialog can stay open for any length of time, and the screen may be gone when it answers;
    // then neither the consent nor the action is processed.
    if (!self || !self->mounted()) co_return;
    if (!agreed) {
        self->controller()->_clearDeferredAction();
        co_return;
    }
    // Consent is stored before the action runs, so it holds even if the action fails.
    AppVersionStorage::setPrivacyPolicyAccepted();
    if (onAgreed) {
        auto action = onAgreed();
        co_await std::move(action);
        co_return;
    }
    auto held = self->controller()->onPrivacyDialogAgreed();
    const NewLoginActionResult r = co_await std::move(held);
    // The held action waits too, so its result is applied only if the screen is still there.
    if (self && self->mounted()) self->applyResult(r);
}

}  // namespace doro
