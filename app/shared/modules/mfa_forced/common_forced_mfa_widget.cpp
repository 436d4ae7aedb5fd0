/*
 * Runs the forced-MFA page as a small state machine around one embedded view. mount() resumes the
 * flow through the login service, and applyFlowResult() either embeds the setup or verification
 * view or, once the flow is authenticated, stores the tokens and finishes. Results of the embedded
 * view come back to applyFlowResult(), so a flow can take several rounds, while cancels and
 * failures go to abortToLogin(). rebuild() swaps the view according to loading_, flowResult_ and
 * mode_. Code that touches the widget after a wait first checks that it still exists and is
 * mounted.
 */
#include "shared/modules/mfa_forced/common_forced_mfa_widget.h"

#include "shared/common/auth/auth_error_message.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/models/user_model.h"
#include "shared/modules/mfa_forced/mfa_gatekeeper.h"
#include "shared/modules/mfa_setup/common_mfa_setup_widget.h"
#include "shared/modules/mfa_verify/common_mfa_verify_widget.h"
#include "shared/net/net_services.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"
#include "shared/services/error_manager/error_manager.h"
#include "shared/services/logout/logout_service.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/log.h"

#include <QTimer>
#include <QVBoxLayout>

namespace doro {

namespace {
const QString kCommonForcedMfaWidgetTag = QStringLiteral("ForcedMfa");

// A free function that holds only the service pointer, so the sign-out can run on after the page
// is gone.
QCoro::Task<> signOutAfterAbort(LogoutService* service) {
    if (!service) {
        kit::logError(kCommonForcedMfaWidgetTag, QStringLiteral("forced MFA sign-out skipped: global handler missing"));
        co_return;
    }
    auto logout = service->logout(LogoutReason::tokenExpired, LogoutType::autoLoginFailed);
    co_await std::move(logout);
}
}  // namespace

CommonForcedMfaServices CommonForcedMfaServices::fromDeps(kit::Deps& deps) {
    CommonForcedMfaServices s;
    s.login = deps.tryFind<net::LoginService>();
    s.users = deps.tryFind<net::UserService>();
    s.user = deps.tryFind<UserModel>();
    s.language = deps.tryFind<net::LanguageInfo>();
    s.logout = deps.tryFind<LogoutService>();
    s.codes = deps.tryFind<ErrorCodeLocalizer>();
    return s;
}

CommonForcedMfaWidget::CommonForcedMfaWidget(ForcedMfaMode mode, std::function<void()> onDone,
                                             CommonForcedMfaServices services, QWidget* parent)
    : QWidget(parent), mode_(mode), onDone_(std::move(onDone)), services_(services) {
    setObjectName(QStringLiteral("mfa.forced.module"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // loading_ starts out true, so this shows the spinner; the flow itself is not resumed before
    // mount().
    rebuild();
}

CommonForcedMfaWidget::~CommonForcedMfaWidget() = default;

// Repeated calls while mounted are ignored, so that one mount resumes the flow once.
void CommonForcedMfaWidget::mount() {
    if (mounted_) return;
    mounted_ = true;
    kit::spawn(resumeFlow(), QStringLiteral("forcedMfaResume"));
}

void CommonForcedMfaWidget::dispose() {
    if (!mounted_) return;
    // Cleared before the tree is disposed, so that a result or cancel the embedded view reports
    // while shutting down is dropped by the mounted_ check in its deferred callback.
    mounted_ = false;
    if (embedded_) kit::disposeTree(embedded_);
}

QCoro::Task<> CommonForcedMfaWidget::resumeFlow() {
    loading_ = true;
    rebuild();
    net::LoginService* login = services_.login;
    if (!login) {
        kit::logError(kCommonForcedMfaWidgetTag, QStringLiteral("flowResume skipped: no login service"));
        abortToLogin(std::nullopt);
        co_return;
    }
    QPointer<CommonForcedMfaWidget> self(this);
    auto call = login->flowResume();
    const auto result = co_await std::move(call);
    // The page may have been deleted or disposed during the call. self has to be tested first,
    // because mounted_ is itself a member.
    if (!self || !mounted_) co_return;
    if (!result.isSuccess) {
        abortToLogin(result.errorCode);
        co_return;
    }
    applyFlowResult(*result.data);
}

void CommonForcedMfaWidget::applyFlowResult(const AuthFlowResult& result) {
    if (result.state == LoginFlowState::authenticated) {
        kit::spawn(completeAuthenticated(result), QStringLiteral("forcedMfaComplete"));
        return;
    }
    flowResult_ = result;
    flowToken_ = result.flowToken;
    // A result that yields no mode keeps the current one, which at first is the mode given to the
    // constructor.
    if (const auto mode = MfaGatekeeper::modeFromFlowResult(result, services_.user)) mode_ = *mode;
    loading_ = false;
    rebuild();
}

// The result is taken by value because the coroutine outlives the caller's reference. services_ is
// read only before the first wait: if the page goes away later, the pending gate is still cleared
// and only onDone_ is skipped.
QCoro::Task<> CommonForcedMfaWidget::completeAuthenticated(AuthFlowResult result) {
    QPointer<CommonForcedMfaWidget> self(this);
    if (UserModel* user = services_.user)
        user->updateToken(result.tokens.accessToken, result.tokens.refreshToken, true);
    if (net::UserService* users = services_.users) {
        auto fetch = users->getUserInfo();
        co_await std::move(fetch);
    }
    auto clear = MfaGatekeeper::clearPending();
    co_await std::move(clear);
    if (self && self->mounted_ && self->onDone_) self->onDone_();
}

// Without a code there is no toast, but the gate is still cleared and the sign-out still runs. The
// steps are spawned separately, so none of them waits for another.
void CommonForcedMfaWidget::abortToLogin(const std::optional<QString>& code) {
    if (code) {
        const net::LanguageInfo* language = services_.language;
        kit::spawn(showFeedbackErrorToast(AuthErrorMessage::flowFatalMessage(code, language), std::nullopt,
                                          QStringLiteral("mfa.forced.error.toast")),
                   QStringLiteral("forcedMfaToast"));
    }
    kit::spawn(MfaGatekeeper::clearPending(), QStringLiteral("forcedMfaClear"));
    kit::spawn(signOutAfterAbort(services_.logout), QStringLiteral("forcedMfaSignOut"));
}

void CommonForcedMfaWidget::rebuild() {
    // The old view is disposed first, then hidden and detached at once, so that it takes no room
    // beside its successor while deleteLater() waits for the event loop.
    if (embedded_) {
        kit::disposeTree(embedded_);
        embedded_->hide();
        embedded_->setParent(nullptr);
        embedded_->deleteLater();
    }
    while (QLayoutItem* item = column_->takeAt(0)) delete item;
    // loading_ wins even over an earlier flow result, as when the flow is resumed again. Past this
    // point flowResult_ is set, which the dereferences below rely on.
    if (loading_ || !flowResult_) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("mfa.forced.loading"));
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new LoadingWidget(24, 100, box), 0, Qt::AlignCenter);
        embedded_ = box;
        column_->addWidget(box, 1);
        return;
    }
    // The embedded view calls back from inside its own controller: the swap waits for the next
    // turn of the event loop.
    QPointer<CommonForcedMfaWidget> self(this);
    // The result is copied into the timer's closure, since the reference ends with this callback.
    // mounted_ is tested when the timer fires and not when it is set, as the page can be disposed
    // in between.
    auto onResult = [self](const AuthFlowResult& next) {
        QTimer::singleShot(0, self, [self, next] {
            if (self && self->mounted_) self->applyFlowResult(next);
        });
    };
    auto onCancel = [self](const std::optional<QString>& code) {
        QTimer::singleShot(0, self, [self, code] {
            if (self && self->mounted_) self->abortToLogin(code);
        });
    };
    if (mode_ == ForcedMfaMode::verify) {
        CommonMfaVerifyConfig config;
        config.forced = true;
        config.login = services_.login;
        config.logout = services_.logout;
        embedded_ = new CommonMfaVerifyWidget(flowToken_, *flowResult_, config, onResult, onCancel, this);
    } else {
        CommonMfaSetupConfig config;
        config.forced = true;
        config.login = services_.login;
        config.user = services_.user;
        config.logout = services_.logout;
        config.codes = services_.codes;
        embedded_ = new CommonMfaSetupWidget(flowToken_, *flowResult_, config, onResult, onCancel, {}, {}, this);
    }
    column_->addWidget(embedded_, 1);
    // The view is created after the page's own mount(), so the page has to mount it here.
    if (mounted_) kit::mount(embedded_);
}

}  // namespace doro
