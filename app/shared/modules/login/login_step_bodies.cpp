/*
 * Builds the widgets the sign-in screen shows after its form: MFA verification, MFA setup and
 * password recovery. Each builder fills a config, constructs the view and routes the view's
 * outcome back to the login controller. The callbacks hold that controller through a QPointer, so
 * a view that outlives it reports to nobody. The widget that is returned, which may be a frame
 * around the view, carries the "stepBody" property.
 */
#include "shared/modules/login/login_step_bodies.h"

#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/modules/login/common_login_controller.h"
#include "shared/modules/mfa_setup/common_mfa_setup_widget.h"
#include "shared/modules/mfa_verify/common_mfa_verify_widget.h"

#include "kit/async.h"

#include <QHBoxLayout>
#include <QPointer>

#include <cmath>

namespace doro {

// The controller must be live and its mfaFlowResult set before this is called, since both are
// dereferenced straight away. The same holds for makeMfaSetupBody().
QWidget* makeMfaVerifyBody(CommonLoginController* c, QWidget* parent) {
    QPointer<CommonLoginController> cc(c);
    CommonMfaVerifyConfig config;
    config.first = false;
    config.size = CommonLoginWidgetSize::normal;
    config.forced = false;
    config.login = c->services().login;
    auto* page = new CommonMfaVerifyWidget(
        c->flowToken, *c->mfaFlowResult, config,
        [cc](const AuthFlowResult& result) {
            // onMfaResult() yields a task, and this plain callback cannot await it, so it is
            // spawned. Cancelling is an ordinary call.
            if (cc) kit::spawn(cc->onMfaResult(result), QStringLiteral("onMfaResult"));
        },
        [cc](const std::optional<QString>& errorCode) {
            if (cc) cc->onMfaCancel(errorCode);
        },
        parent);
    page->setProperty("stepBody", true);
    return page;
}

QWidget* makeMfaSetupBody(CommonLoginController* c, std::function<void(CommonMfaSetupController*)> created,
                          std::function<void(CommonMfaSetupController*)> disposed, QWidget* parent) {
    QPointer<CommonLoginController> cc(c);
    CommonMfaSetupConfig config;
    config.first = false;
    config.size = CommonLoginWidgetSize::normal;
    config.forced = false;
    config.login = c->services().login;
    config.user = c->services().model;
    config.codes = c->services().codes;
    auto* page = new CommonMfaSetupWidget(
        c->flowToken, *c->mfaFlowResult, config,
        [cc](const AuthFlowResult& result) {
            if (cc) kit::spawn(cc->onMfaResult(result), QStringLiteral("onMfaResult"));
        },
        [cc](const std::optional<QString>& errorCode) {
            if (cc) cc->onMfaCancel(errorCode);
        },
        std::move(created), std::move(disposed), parent);
    page->setProperty("stepBody", true);
    return page;
}

QWidget* makeForgotPasswordBody(CommonLoginController* c, const CommonForgotPasswordServices& services,
                                double maxContentWidth, std::function<void(CommonForgotPasswordController*)> created,
                                std::function<void(CommonForgotPasswordController*)> disposed, QWidget* parent) {
    QPointer<CommonLoginController> cc(c);
    // One closure is passed for both of the view's exit callbacks, so either way out ends in
    // onForgotPasswordClosed().
    auto closed = [cc] {
        if (cc) cc->onForgotPasswordClosed();
    };
    CommonForgotPasswordConfig config;
    config.size = CommonLoginWidgetSize::normal;
    config.loginLayout = true;
    config.embedded = false;
    config.showSuccessStep = true;
    auto* page = new CommonForgotPasswordWidget(services, closed, closed, c->forgotPasswordPrefill, config,
                                                std::move(created), std::move(disposed), parent);
    // An infinite or NaN width means no limit, and the page itself is then the step body.
    // Returning here also keeps such a value away from the int conversion below, which is
    // undefined for it.
    if (!std::isfinite(maxContentWidth)) {
        page->setProperty("stepBody", true);
        return page;
    }
    // Centred at the screen's content width.
    auto* frame = new QWidget(parent);
    frame->setProperty("stepBody", true);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    page->setParent(frame);
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    page->setMaximumWidth(int(maxContentWidth));
    // The page alone has a stretch factor, so it grows first, up to its maximum; the rest is
    // shared by the two sides. A maximum of 400 in a frame 1000 wide leaves 300 on each side.
    row->addStretch(0);
    row->addWidget(page, 1);
    row->addStretch(0);
    return frame;
}

}  // namespace doro
