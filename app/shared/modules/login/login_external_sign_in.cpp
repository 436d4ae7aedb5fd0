/*
 * Runs the Google and Apple sign-ins that the controller requests over its action bus and returns
 * a token, or none, under the same request id. Each sign-in is a coroutine that can outlive this
 * object, so a guarded pointer is checked after waiting and before members are used. Alongside
 * runs one cancelable loading dialog, whose shown, built and pending-dismiss flags cover the time
 * between asking for it and having it on screen. Apple sessions are kept by request id so that a
 * cancel, a newer request or destruction can end them.
 */
#include "shared/modules/login/login_external_sign_in.h"

#include "shared/common/auth/apple_login_manager.h"
#include "shared/common/auth/google_auth_service.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/modules/login/cancelable_loading_dialog.h"
#include "shared/modules/login/common_login_controller.h"
#include "shared/net/services/user_service.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QTimer>
#include <QWidget>

#include <exception>

namespace doro {
namespace {

const QString kGoogleTag = QStringLiteral("NewLoginGoogle");
const QString kAppleTag = QStringLiteral("WebAppleLogin");
const QString kErrorToastId = QStringLiteral("login.error.toast");
// How long the plain loading overlay stays before the cancelable dialog replaces it.
constexpr qint64 kDelayedDialogMs = 5000;

// Only integer variants count as an id. An empty variant, a string or a floating-point number
// gives none, and the completion then goes out as -1.
std::optional<int> requestIdOf(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return v.toInt();
        default:
            return std::nullopt;
    }
}

// Rethrowing is the way to look inside an exception_ptr; something thrown that isn't a
// std::exception gets the fixed text.
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void errorToast(const QString& key) {
    // Started without waiting, so callers can go on to complete the request while the toast is up.
    // All sign-in errors share one toast id.
    kit::spawn(showFeedbackErrorToast(kit::tr(key), std::nullopt, kErrorToastId), QStringLiteral("login.toast"));
}

}  // namespace

LoginExternalSignIn::LoginExternalSignIn(CommonLoginController* controller, GoogleAuthService* google, QWidget* parent)
    : QObject(parent), controller_(controller), google_(google), screen_(parent) {
    delayTimer_ = new kit::Timer(this);
    delayTimer_->setSingleShot(true);
    // Fires when a loading that began with the overlay is still going after the delay. The overlay
    // is hidden first so that it doesn't stay up together with the dialog.
    connect(delayTimer_, &kit::Timer::timeout, this, [this] {
        if (!mounted()) return;
        LoadingOverlay::hide();
        showCancelableLoadingDialog(false, delayedRequestId_);
    });
    // Without a controller nothing is subscribed, and the completion methods do nothing.
    if (!controller) return;
    UiActionBus& bus = controller->uiActionBus;
    subscriptions_.push_back(bus.on(
        UiActionType::loginRequestGoogleSignIn,
        [this](const QVariant& id, const QVariant&, const QVariant&) {
            handleLoginRequestGoogleSignIn(requestIdOf(id));
        },
        this));
    subscriptions_.push_back(bus.on(
        UiActionType::loginRequestAppleSignIn,
        [this](const QVariant& id, const QVariant&, const QVariant&) {
            handleLoginRequestAppleSignIn(requestIdOf(id));
        },
        this));
    subscriptions_.push_back(bus.on(
        UiActionType::loginShowCancelableLoading,
        [this](const QVariant& show, const QVariant& kind, const QVariant& id) {
            handleLoginShowCancelableLoading(show, kind, requestIdOf(id));
        },
        this));
}

// Subscriptions end first so that no new request comes in. The dialog is closed directly because
// dismissCancelableLoadingDialog() may only mark it for later, and there is no later here.
LoginExternalSignIn::~LoginExternalSignIn() {
    for (UiActionSubscription& s : subscriptions_) s.cancel();
    for (const QString& loginId : std::as_const(appleSessions_))
        WindowsAppleLoginManager::instance().cancelLogin(loginId);
    if (dialog_ && dialogLayer_) dialogLayer_->closeDialog(dialog_);
}

// ----- Google -----

void LoginExternalSignIn::handleLoginRequestGoogleSignIn(std::optional<int> requestId) {
    kit::spawn(runGoogleSignIn(requestId), QStringLiteral("login.google"));
}

// Shows the dialog, waits for the service, then sends exactly one completion from this run unless
// the object has gone. Failures are stored rather than handled in the catch, so success and
// failure share the same lifetime check and dismissal.
QCoro::Task<> LoginExternalSignIn::runGoogleSignIn(std::optional<int> requestId) {
    QPointer<LoginExternalSignIn> self(this);
    GoogleAuthService* service = google_;
    kit::logInfo(kGoogleTag,
                 QStringLiteral("Google sign-in starts, platform=linux, initialized=%1")
                     .arg(service && service->isInitialized() ? QStringLiteral("true") : QStringLiteral("false")));
    showCancelableLoadingDialog(false, requestId);
    std::optional<net::GoogleSignInAccount> account;
    std::exception_ptr failure;
    try {
        // A missing service is raised as the exception the service path uses, so it reaches the
        // same toast and completion below.
        if (!service)
            throw net::GoogleAuthException(net::GoogleAuthErrorType::serviceUnavailable,
                                           QStringLiteral("GoogleAuth 未初始化"));
        auto signIn = service->signIn();
        account = co_await std::move(signIn);
    } catch (...) {
        failure = std::current_exception();
    }
    // Members may be used again only after this check; if the object is gone, no completion is
    // sent.
    if (!self) co_return;
    dismissCancelableLoadingDialog();
    if (!failure) {
        // No account and no exception means the sign-in ended without a result: no toast, but the
        // controller still gets its answer.
        if (!account) {
            kit::logInfo(kGoogleTag, QStringLiteral("Google sign-in did not complete"));
            completeGoogle(requestId, std::nullopt, std::nullopt);
        } else {
            kit::logInfo(kGoogleTag, QStringLiteral("Google sign-in done, email=%1, idToken length=%2")
                                         .arg(account->email)
                                         .arg(account->idToken.size()));
            kit::logDebug(kGoogleTag, QStringLiteral("Google account name=%1").arg(account->name));
            completeGoogle(requestId, account->idToken, account->email);
        }
        co_return;
    }
    try {
        // Thrown again only to sort it by type; errors of other types get the general failure
        // toast.
        std::rethrow_exception(failure);
    } catch (const net::GoogleAuthException& e) {
        kit::logInfo(kGoogleTag, QStringLiteral("Google sign-in failed, type=%1, cause=%2")
                                     .arg(net::googleAuthErrorTypeName(e.type()), e.cause()));
        switch (e.type()) {
            case net::GoogleAuthErrorType::serviceUnavailable:
                errorToast(QStringLiteral("googleLoginLoadFailed"));
                break;
            case net::GoogleAuthErrorType::invalidToken:
                errorToast(QStringLiteral("googleLoginInvalidToken"));
                break;
            case net::GoogleAuthErrorType::unknown:
                kit::logError(kGoogleTag, QStringLiteral("Google sign-in error: ") + e.text());
                errorToast(QStringLiteral("googleLoginFailed"));
                break;
            // A cancel or a sign-in already in progress isn't shown as an error.
            case net::GoogleAuthErrorType::canceled:
            case net::GoogleAuthErrorType::inProgress:
                break;
        }
    } catch (...) {
        kit::logError(kGoogleTag, QStringLiteral("Google sign-in error: ") + describe(std::current_exception()));
        errorToast(QStringLiteral("googleLoginFailed"));
    }
    // Each failure ends here, the silent ones too, so the controller isn't left waiting.
    completeGoogle(requestId, std::nullopt, std::nullopt);
}

void LoginExternalSignIn::completeGoogle(std::optional<int> requestId, std::optional<QString> idToken,
                                         std::optional<QString> email) {
    // A request without an id is never pending, so the controller drops it as stale.
    if (controller_) controller_->completeGoogleIdToken(requestId.value_or(-1), std::move(idToken), std::move(email));
}

// ----- Apple -----

void LoginExternalSignIn::handleLoginRequestAppleSignIn(std::optional<int> requestId) {
    // A newer request replaces the older ones, whose sessions would otherwise keep their ports.
    for (auto it = appleSessions_.begin(); it != appleSessions_.end();) {
        // Comparing with an empty optional is always unequal, so a request without an id ends
        // every open session. With sessions 3 and 4 open, request 4 ends only session 3.
        if (it.key() != requestId) {
            WindowsAppleLoginManager::instance().cancelLogin(it.value());
            it = appleSessions_.erase(it);
        } else {
            ++it;
        }
    }
    kit::spawn(runAppleSignIn(requestId), QStringLiteral("login.apple"));
}

// Starts a login session, then waits for its result. Unlike the Google path it opens no dialog
// itself; the controller asks for that through loginShowCancelableLoading.
QCoro::Task<> LoginExternalSignIn::runAppleSignIn(std::optional<int> requestId) {
    QPointer<LoginExternalSignIn> self(this);
    AppleSignInSettings settings;
    settings.clientId = net::UserService::appleServiceId();
    settings.redirectUri = net::UserService::appleRedirectUri();
    std::optional<QString> identityToken;
    std::exception_ptr failure;
    try {
        auto start = WindowsAppleLoginManager::instance().startLogin(std::move(settings));
        const AppleLoginStartResult started = co_await std::move(start);
        if (started.success && started.completer) {
            // Recorded before the long wait so that the session can be cancelled meanwhile. A
            // session without a request id isn't recorded and can't be found by
            // cancelAppleSession(). The object may have gone during the first wait, hence the
            // check.
            if (self && requestId) self->appleSessions_.insert(*requestId, started.loginId);
            const kit::Completer<AppleLoginResult> wait = *started.completer;
            const AppleLoginResult result = co_await wait;
            kit::logDebug(kAppleTag, QStringLiteral("Apple sign-in result ") + result.toString());
            identityToken = result.idToken;
        } else {
            kit::logDebug(kAppleTag,
                          QStringLiteral("Apple sign-in did not start: ") + started.error.value_or(QString()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // The session is over, so its entry goes before the controller is told; a later cancel for
    // this id then finds nothing.
    if (requestId) appleSessions_.remove(*requestId);
    // Apple failures are only logged, without a toast; the controller sees them as a missing
    // token.
    if (failure) kit::logDebug(kAppleTag, QStringLiteral("Apple sign-in failed: ") + describe(failure));
    completeApple(requestId, identityToken);
}

// An absent token covers failure, cancel and a login that didn't start alike.
void LoginExternalSignIn::completeApple(std::optional<int> requestId, std::optional<QString> identityToken) {
    if (controller_) controller_->completeAppleIdentityToken(requestId.value_or(-1), std::move(identityToken));
}

void LoginExternalSignIn::cancelAppleSession(std::optional<int> requestId) {
    if (!requestId) return;
    // Taking the entry removes it as well, so a repeated cancel doesn't reach the manager twice.
    const QString loginId = appleSessions_.take(*requestId);
    if (!loginId.isEmpty()) WindowsAppleLoginManager::instance().cancelLogin(loginId);
}

// ----- the cancelable dialog -----

void LoginExternalSignIn::handleLoginShowCancelableLoading(const QVariant& show, const QVariant& kind,
                                                           std::optional<int> requestId) {
    // Only a real boolean true shows the loading; a missing value or another type counts as hide.
    const bool showIt = show.typeId() == QMetaType::Bool && show.toBool();
    if (!showIt) {
        // A late hide for an older request must not close a newer one's dialog: with the dialog
        // held by 7, a hide for 6 stops here, while a hide for 7 or without an id goes on.
        if (requestId && dialogShown_ && dialogRequestId_ && *dialogRequestId_ != *requestId) return;
        // Loading may be at any stage, so all are ended: the waiting timer, the overlay and the
        // dialog. With the timer left running, the dialog would appear after the hide.
        delayTimer_->stop();
        LoadingOverlay::hide();
        dismissCancelableLoadingDialog();
        // The controller stopped waiting: a browser session still open for it is ended.
        cancelAppleSession(requestId);
        return;
    }
    if (!mounted()) return;
    // A missing or non-string kind is taken as "apple".
    const QString kindText = kind.typeId() == QMetaType::QString ? kind.toString() : QStringLiteral("apple");
    if (kindText == QLatin1String("apple")) {
        showCancelableLoadingDialog(true, requestId);
        return;
    }
    // Other kinds start with the plain overlay, so a wait shorter than five seconds doesn't bring
    // up the dialog. The id is kept for the timer, which has no arguments.
    LoadingOverlay::show();
    delayedRequestId_ = requestId;
    delayTimer_->start(kDelayedDialogMs);
}

void LoginExternalSignIn::showCancelableLoadingDialog(bool isApple, std::optional<int> requestId) {
    // One dialog at a time: a second request is ignored, and the first one keeps its id.
    if (dialogShown_) return;
    // Counted as shown from here: a dismiss before the dialog opens keeps it from opening.
    dialogShown_ = true;
    dismissPending_ = false;
    dialogBuilt_ = false;
    dialogRequestId_ = requestId;
    QPointer<LoginExternalSignIn> self(this);
    QTimer::singleShot(0, this, [self, isApple, requestId] {
        if (!self) return;
        // Things may have changed before this turn of the event loop. A dismissal made in between
        // is carried out here by resetting the state, which lets a later request show a dialog
        // again.
        if (!self->mounted() || self->dismissPending_ || self->dialogRequestId_ != requestId || self->dialog_) {
            if (self->dismissPending_) self->clearDialogState();
            return;
        }
        self->openDialog(isApple, requestId);
    });
}

void LoginExternalSignIn::openDialog(bool isApple, std::optional<int> requestId) {
    kit::OverlayLayer* layer = overlayFor(screen_);
    if (!layer) {
        // With nowhere to show the dialog the state is reset, or dialogShown_ would block each
        // later request.
        clearDialogState();
        return;
    }
    auto* dialog = new CancelableLoadingDialog(isApple);
    // Set before the signals are connected and the dialog opened, because the handlers compare
    // against it to ignore signals from an earlier dialog.
    dialog_ = dialog;
    dialogLayer_ = layer;
    connect(dialog, &CancelableLoadingDialog::built, this, [this, dialog] {
        if (dialog_ != dialog) return;
        dialogBuilt_ = true;
        // Carries out a dismissal that came after opening but before the dialog was built. It
        // waits one more turn so that the dialog isn't closed from within its own signal.
        if (dismissPending_) QTimer::singleShot(0, this, [this] { dismissCancelableLoadingDialog(); });
    });
    // Resets the state when the dialog closes by another route. After a normal dismissal dialog_
    // is already null, so this does nothing.
    connect(dialog, &CancelableLoadingDialog::closed, this, [this, dialog] {
        if (dialog_ == dialog) clearDialogState();
    });
    // The user's cancel answers the controller at once with no token instead of waiting for the
    // provider. For Apple the open session is ended first.
    connect(dialog, &CancelableLoadingDialog::cancelRequested, this, [this, isApple, requestId] {
        dismissCancelableLoadingDialog();
        if (isApple) {
            cancelAppleSession(requestId);
            completeApple(requestId, std::nullopt);
        } else {
            completeGoogle(requestId, std::nullopt, std::nullopt);
        }
    });
    kit::DialogOptions options;
    // A click outside must not close the dialog, since that would bypass the cancel handler and
    // leave the request running unanswered.
    options.barrierDismissible = false;
    options.name = QStringLiteral("login-cancelable-loading-barrier");
    layer->openDialog(dialog, options);
}

void LoginExternalSignIn::dismissCancelableLoadingDialog() {
    if (!mounted() || !dialogShown_) return;
    // Too early to close: the request is only noted, and either the deferred opening or the built
    // handler acts on it.
    if (!dialog_ || !dialogBuilt_) {
        dismissPending_ = true;
        return;
    }
    // Copies are needed because clearDialogState() nulls the members. Clearing comes before
    // closing so that the closed handler finds nothing to reset and can't wipe the state of a
    // dialog requested meanwhile.
    QPointer<CancelableLoadingDialog> dialog = dialog_;
    QPointer<kit::OverlayLayer> layer = dialogLayer_;
    clearDialogState();
    if (layer) layer->closeDialog(dialog);
}

// Returns to the state in which a new dialog can be requested. The delay timer and its stored id
// aren't touched, so callers that need the timer stopped do it themselves.
void LoginExternalSignIn::clearDialogState() {
    dialogShown_ = false;
    dismissPending_ = false;
    dialogRequestId_.reset();
    dialogBuilt_ = false;
    dialog_ = nullptr;
    dialogLayer_ = nullptr;
}

}  // namespace doro
