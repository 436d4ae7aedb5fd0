/*
 * Shows one recovery step at a time and swaps it whenever the controller's step changes. The
 * constructor stores the inputs, createController later hands them to the controller, and
 * initState subscribes to its step and draws the first one. Each change runs rebuild, which
 * discards the old body, makes a new step view and places it bare when embedded, or in a frame
 * with a back button and scroll area. Step views are therefore short-lived: what must survive a
 * rebuild belongs in the controller or has to be carried across, as retranslate does for typed
 * text.
 */
#include "shared/modules/forgot_password/common_forgot_password_widget.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/modules/forgot_password/forgot_password_views.h"
#include "shared/net/net_services.h"
#include "shared/net/services/login_service.h"

#include "vexa_components/vexa/core/text_editing_controller.h"

#include "kit/deps.h"
#include "kit/translations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace doro {
namespace {

// A row holding `step` at its capped width, centred; the step narrows with a narrower row.
QWidget* centredStep(QWidget* step, QWidget* parent) {
    // The 1:1000:1 stretches give the step nearly the whole row until it reaches its maximum
    // width, then the surplus goes equally to both sides. A step capped at 400 in a row of 1002
    // gets 400, with 301 on either side.
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    step->setSizePolicy(QSizePolicy::Expanding, step->sizePolicy().verticalPolicy());
    h->addStretch(1);
    h->addWidget(step, 1000);
    h->addStretch(1);
    return row;
}

}  // namespace

CommonForgotPasswordServices CommonForgotPasswordServices::fromDeps(kit::Deps& deps) {
    CommonForgotPasswordServices s;
    // find throws when the service is missing, while tryFind leaves null, which is accepted for
    // the other two.
    s.login = deps.find<net::LoginService>();
    s.language = deps.tryFind<net::LanguageInfo>();
    s.translations = deps.tryFind<kit::Translations>();
    return s;
}

CommonForgotPasswordWidget::CommonForgotPasswordWidget(CommonForgotPasswordServices services,
                                                       std::function<void()> onDone, std::function<void()> onClosed,
                                                       std::optional<ForgotPasswordPrefillData> prefill,
                                                       CommonForgotPasswordConfig config,
                                                       ControllerCallback onControllerCreated,
                                                       ControllerCallback onControllerDisposed, QWidget* parent)
    : BaseView(parent),
      onDone_(std::move(onDone)),
      onClosed_(std::move(onClosed)),
      prefill_(std::move(prefill)),
      config_(std::move(config)),
      services_(services) {
    setObjectName(QStringLiteral("forgot.widget"));
    setOnControllerCreated(std::move(onControllerCreated));
    setOnControllerDisposed(std::move(onControllerDisposed));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

std::shared_ptr<CommonForgotPasswordController> CommonForgotPasswordWidget::createController() {
    // The callbacks and prefill are copied rather than moved, so the widget's own members stay
    // intact.
    CommonForgotPasswordController::Inputs inputs;
    inputs.initialSession = config_.initialSession;
    inputs.onClosed = onClosed_;
    inputs.onDone = onDone_;
    inputs.prefill = prefill_;
    inputs.showSuccessStep = config_.showSuccessStep;
    // Services can also be filled by hand, where login defaults to null, so this is checked before
    // the pointer is dereferenced below.
    if (!services_.login) throw kit::DepsError("the password recovery has no login service");
    return std::make_shared<CommonForgotPasswordController>(*services_.login, std::move(inputs), services_.language);
}

void CommonForgotPasswordWidget::initState() {
    BaseView::initState();
    // The listener covers later changes; the direct rebuild after it draws the step the controller
    // is already on.
    controller()->step.listen(this, [this](const ForgotPasswordStep&) { rebuild(); });
    rebuild();
}

void CommonForgotPasswordWidget::retranslate() {
    // Typed text has to be read before rebuild, which replaces stepView_. The casts are repeated
    // afterwards because the pointer then names a new view, and text goes back only if that view
    // is of the same kind.
    std::optional<QString> code;
    std::optional<ForgotPasswordNewPasswordView::Typed> typed;
    if (auto* view = qobject_cast<ForgotPasswordCodeView*>(stepView_)) code = view->code()->text();
    if (auto* view = qobject_cast<ForgotPasswordNewPasswordView*>(stepView_)) typed = view->typed();
    rebuild();
    if (auto* view = qobject_cast<ForgotPasswordCodeView*>(stepView_); view && code) view->restore(*code);
    if (auto* view = qobject_cast<ForgotPasswordNewPasswordView*>(stepView_); view && typed) view->restore(*typed);
}

QWidget* CommonForgotPasswordWidget::buildStepView(ForgotPasswordStep step) {
    CommonForgotPasswordController& c = *controller();
    // Views are made without a parent, and rebuild places them in a layout that adopts them. A new
    // step needs its own case, since rebuild uses the result without a null test.
    switch (step) {
        case ForgotPasswordStep::main:
            return new ForgotPasswordMainView(c, config_, services_.translations);
        case ForgotPasswordStep::code:
            return new ForgotPasswordCodeView(c, config_);
        case ForgotPasswordStep::newPassword:
            return new ForgotPasswordNewPasswordView(c, config_);
        case ForgotPasswordStep::success:
            return new ForgotPasswordSuccessView(c);
    }
    return nullptr;
}

void CommonForgotPasswordWidget::rebuild() {
    CommonForgotPasswordController* c = controller();
    if (!c) return;
    if (body_) {
        layout_->removeWidget(body_);
        body_->hide();
        // A step change can start from a handler inside this body, such as its back button, so
        // deletion waits for the event loop. Hiding it keeps the old step out of sight until then.
        body_->deleteLater();
    }
    const ForgotPasswordStep step = c->step();
    stepView_ = buildStepView(step);
    if (config_.embedded) {
        // Here the step view is itself the body, so removing the body on the next rebuild removes
        // the step too.
        body_ = stepView_;
        body_->setParent(this);
        layout_->addWidget(body_);
        body_->show();
        return;
    }
    // The full layout gives the step its whole capped width, centred.
    body_ = new QWidget(this);
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    if (step == ForgotPasswordStep::success) {
        // Spare height is split 158 to 282, which puts the step above the middle: with 220 pixels
        // spare, 79 go above and 141 below.
        v->addStretch(158);
        v->addWidget(centredStep(stepView_, body_));
        v->addStretch(282);
    } else {
        v->addSpacing(24);
        auto* back = new CommonBackButton([c] { c->handleBack(); }, kit::tr(QStringLiteral("back")), body_);
        back->setObjectName(QStringLiteral("forgot.back"));
        v->addWidget(back, 0, Qt::AlignLeft);
        v->addSpacing(config_.small() ? 16 : 24);
        auto* scroll = new QScrollArea(body_);
        scroll->setObjectName(QStringLiteral("forgot.scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width, so a narrow surface narrows the step instead
        // of cutting it off, as there is no horizontal scroll bar.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget(scroll);
        content->setAutoFillBackground(false);
        auto* cv = new QVBoxLayout(content);
        cv->setContentsMargins(0, 0, 0, 0);
        cv->addWidget(centredStep(stepView_, content), 0, Qt::AlignTop);
        // Takes the height left over in a tall viewport, which keeps the step at the top.
        cv->addStretch(1);
        scroll->setWidget(content);
        scroll->viewport()->setAutoFillBackground(false);
        v->addWidget(scroll, 1);
    }
    layout_->addWidget(body_);
    body_->show();
}

}  // namespace doro
