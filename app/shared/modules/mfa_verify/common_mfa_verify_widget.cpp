/*
 * Shows the code entry for a sign-in's second factor and keeps it in step with the controller. The
 * constructor builds the fixed frame; the content follows in initState, once there is a
 * controller, and is built again on each tab change. Smaller changes (sending, countdown ticks, a
 * sent code, an error) refresh just the send button, the hint or the error display. Typed text
 * lives in one text controller shared by the rebuilt cells, and a completed code is submitted at
 * once, without a button. Requests and their rules stay in the controller.
 */
#include "shared/modules/mfa_verify/common_mfa_verify_widget.h"

#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/modules/mfa_forced/forced_mfa_logout_button.h"
#include "shared/modules/mfa_verify/mfa_view_parts.h"
#include "shared/net/services/login_service.h"

#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_code_input/m_code_input_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace doro {

namespace {
// Must equal the controller's key for code errors, or the messages it sets would not reach this
// view.
const QString kCodeInput = QStringLiteral("code");
}

CommonMfaVerifyWidget::CommonMfaVerifyWidget(QString flowToken, AuthFlowResult flowResult, CommonMfaVerifyConfig config,
                                             MfaResultCallback onResult, MfaCancelCallback onCancel, QWidget* parent)
    : BaseView(parent),
      flowToken_(std::move(flowToken)),
      flowResult_(std::move(flowResult)),
      config_(config),
      onResult_(std::move(onResult)),
      onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("mfa.verify.module"));
    setAccessibleName(objectName());
    // Owned by the widget and not by the cells, so it outlives each rebuild of the content.
    codeText_ = new vexa::TextEditingController(QString(), this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // A forced view can't be backed out of, so it has no back button; its content offers sign-out
    // instead.
    if (!config_.forced) {
        root->addSpacing(24);
        auto* back = new CommonBackButton(
            [this] {
                if (controller()) controller()->cancel();
            },
            kit::tr(QStringLiteral("back")), this);
        back->setObjectName(QStringLiteral("mfa.verify.back"));
        back->setAccessibleName(back->objectName());
        root->addWidget(back, 0, Qt::AlignLeft);
        root->addSpacing(24);
    }
    body_ = new MfaScrollBody(config_.maxWidth, this);
    root->addWidget(body_, 1);
}

CommonMfaVerifyWidget::~CommonMfaVerifyWidget() = default;

// Throws DepsError when the config has no login service, since the controller holds it by
// reference and can't do without.
std::shared_ptr<CommonMfaVerifyController> CommonMfaVerifyWidget::createController() {
    if (!config_.login) throw kit::DepsError("the MFA verification was given no login service");
    return std::make_shared<CommonMfaVerifyController>(*config_.login, flowToken_, flowResult_, onResult_, onCancel_);
}

// Connects each observable to the narrowest refresh that shows it; of these, only the tab index
// rebuilds the whole content. The closing rebuild makes the first content.
void CommonMfaVerifyWidget::initState() {
    BaseView::initState();
    CommonMfaVerifyController* c = controller();
    subs_ += c->tabIndex.listen([this](const int&) { rebuild(); });
    subs_ += c->isSendingCode.listen([this](const bool&) { refreshSendButton(); });
    subs_ += c->codeSent.listen([this](const QMap<int, bool>&) { refreshHint(); });
    subs_ += c->errorManager.getError(kCodeInput).listen([this](const QString&) { refreshError(); });
    rebuild();
}

// The listeners capture this and must not fire once the state is disposed.
void CommonMfaVerifyWidget::disposeState() {
    subs_.cancelAll();
    countdownSubs_.cancelAll();
}

void CommonMfaVerifyWidget::rebuild() {
    if (!controller()) return;
    buildContent();
}

// Replaces the whole column. The old tab's countdown listeners are dropped here, otherwise each
// rebuild would add another set and a hidden tab's ticks would keep redrawing the send button. The
// error is refreshed last because it needs the label and cells just made.
void CommonMfaVerifyWidget::buildContent() {
    CommonMfaVerifyController* c = controller();
    QVBoxLayout* column = body_->column();
    clearLayout(column);
    countdownSubs_.cancelAll();
    QWidget* parent = body_->content();

    column->addWidget(mfaTitleLabel(kit::tr(QStringLiteral("MFAverify")), parent));
    const QString desc = kit::tr(QStringLiteral("MFAverifyDesc"));
    if (!desc.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(mfaBodyLabel(desc, parent));
    }
    column->addSpacing(14);
    if (c->factors.size() >= 2) {
        QList<MfaTabRow::Tab> tabs;
        for (const MfaVerifyFactor& f : c->factors) {
            const QString part = mfaTabIdPart(f.method);
            tabs.append({kit::tr(mfaTabTitleKey(f.method)),
                         part.isEmpty() ? QString() : QStringLiteral("mfa.verify.tab.") + part});
        }
        column->addWidget(new MfaTabRow(
            tabs, c->tabIndex(),
            [this](int index) {
                // Cleared before changeTab, whose index change triggers the rebuild, so a code
                // typed for one method doesn't show up under another.
                codeText_->clear();
                if (controller()) controller()->changeTab(index);
            },
            parent));
        column->addSpacing(14);
    }
    const auto factor = c->currentFactor();
    if (!factor) buildEmpty(column);
    else if (factor->method == MfaMethod::totp) buildTotp(column);
    else buildCodeSend(column, *factor);
    column->addStretch(1);
    refreshError();
}

QWidget* CommonMfaVerifyWidget::makeCells() {
    KVRPinputParams p;
    p.controller = codeText_;
    p.cellSize = 48;
    // Six cells of 48 and five gaps of 8 give 288 + 40 = 328, the maximum width set below.
    p.cellGap = 8;
    p.hasError = !controller()->errorManager.getError(kCodeInput)().isEmpty();
    // The hint lets the system offer a received code; a TOTP code isn't received in a message, so
    // it gets none.
    if (!controller()->currentIsTotp()) p.autofillHints = {QStringLiteral("oneTimeCode")};
    p.onChanged = [this](const QString& text) { onCodeChanged(text); };
    p.onCompleted = [this](const QString& text) {
        if (controller()) kit::spawn(controller()->submit(text), QStringLiteral("mfaVerifySubmit"));
    };
    auto* cells = new KVRPinput(p, body_->content());
    cells->setObjectName(QStringLiteral("mfa.verify.code.input"));
    cells->setAccessibleName(cells->objectName());
    // 328 at most: the cells scale down in a narrower column (the 310-wide sign-in screen).
    cells->setFixedHeight(48);
    cells->setMaximumWidth(328);
    cells_ = cells;
    return cells;
}

// Handles edits of the code. Before a code was sent by SMS or e-mail, typed digits are wiped and
// replaced by an error; otherwise an edit removes a shown error.
void CommonMfaVerifyWidget::onCodeChanged(const QString& text) {
    CommonMfaVerifyController* c = controller();
    if (!c) return;
    if (!text.isEmpty() && !c->currentIsTotp() && !c->currentCodeSent()) {
        // Cleared before the error is set: an empty text passes the check above and would reach
        // the last line, which removes the error.
        codeText_->clear();
        const QString t = kit::tr(QStringLiteral("sendCodeBeforeVerify"));
        c->errorManager.setError(kCodeInput, {{QStringLiteral("zh"), t}, {QStringLiteral("en"), t}});
        return;
    }
    if (!c->errorManager.getError(kCodeInput)().isEmpty()) c->errorManager.clearError(kCodeInput);
}

void CommonMfaVerifyWidget::buildTotp(QVBoxLayout* column) {
    QWidget* parent = body_->content();
    column->addWidget(mfaBodyLabel(kit::tr(QStringLiteral("authenticatorPasscode")), parent));
    column->addSpacing(16);
    column->addWidget(makeCells(), 0, Qt::AlignLeft);
    column->addSpacing(6);
    error_ = mfaErrorLabel(QStringLiteral("mfa.verify.code.error"), parent);
    column->addWidget(error_);
    if (config_.forced) {
        column->addSpacing(30);
        column->addWidget(new ForcedMfaLogoutButton(config_.logout, parent));
    }
}

// Builds the SMS or e-mail content. hint_ and sendHolder_ must exist before their refresh calls,
// which fill them and do nothing without them.
void CommonMfaVerifyWidget::buildCodeSend(QVBoxLayout* column, const MfaVerifyFactor& factor) {
    QWidget* parent = body_->content();
    const bool sms = factor.method == MfaMethod::sms;
    // Country code 1 and masked number ***45 give "+1 ***45"; an e-mail address or a number
    // without country code is shown as it is.
    const QString target = sms && !factor.countryCode.isEmpty()
                               ? QStringLiteral("+") + factor.countryCode + QLatin1Char(' ') + factor.maskedTarget
                               : factor.maskedTarget;
    QLabel* targetLabel = mfaTitleLabel(target, parent);
    QFont f = targetLabel->font();
    f.setPixelSize(int(vexa::VexaTheme::fontSize().sectionTitle()));
    targetLabel->setFont(f);
    targetLabel->setObjectName(QStringLiteral("mfa.verify.target"));
    column->addWidget(targetLabel);
    column->addSpacing(4);
    hint_ = mfaBodyLabel(QString(), parent);
    hint_->setObjectName(QStringLiteral("mfa.verify.hint"));
    column->addWidget(hint_);
    refreshHint();
    column->addSpacing(16);
    column->addWidget(makeCells(), 0, Qt::AlignLeft);
    column->addSpacing(6);
    error_ = mfaErrorLabel(QStringLiteral("mfa.verify.code.error"), parent);
    column->addWidget(error_);
    column->addSpacing(config_.size == CommonLoginWidgetSize::small ? 24 : 30);

    auto* row = new QWidget(parent);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(24);
    if (config_.forced) rowLayout->addWidget(new ForcedMfaLogoutButton(config_.logout, row), 1);
    sendHolder_ = new QWidget(row);
    auto* holderLayout = new QVBoxLayout(sendHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(sendHolder_, 1);
    column->addWidget(row);

    // The countdown belongs to the controller and runs on across tab changes, so returning to this
    // tab picks up the remaining seconds.
    CountDownTimerManager& countdown = controller()->countdownFor(factor.method);
    countdownSubs_ += countdown.isCounting.listen([this](const bool&) { refreshSendButton(); });
    countdownSubs_ += countdown.remainingSeconds.listen([this](const int&) { refreshSendButton(); });
    refreshSendButton();
}

// Reached when no usable method was offered. In forced mode sign-out is still there, as the way to
// leave.
void CommonMfaVerifyWidget::buildEmpty(QVBoxLayout* column) {
    QWidget* parent = body_->content();
    column->addSpacing(2);
    QLabel* text = mfaBodyLabel(kit::tr(QStringLiteral("mfaNoAvailableMethod")), parent);
    text->setObjectName(QStringLiteral("mfa.verify.empty"));
    text->setAccessibleName(text->objectName());
    column->addWidget(text);
    if (config_.forced) {
        column->addSpacing(30);
        column->addWidget(new ForcedMfaLogoutButton(config_.logout, parent));
    }
}

// Called on build and when a send is recorded. The sent texts get the target appended; the others
// hold an "@target" placeholder for it.
void CommonMfaVerifyWidget::refreshHint() {
    CommonMfaVerifyController* c = controller();
    if (!hint_ || !c) return;
    const auto factor = c->currentFactor();
    if (!factor) return;
    const bool sms = factor->method == MfaMethod::sms;
    const QString target = sms && !factor->countryCode.isEmpty()
                               ? QStringLiteral("+") + factor->countryCode + QLatin1Char(' ') + factor->maskedTarget
                               : factor->maskedTarget;
    if (c->currentCodeSent()) {
        hint_->setText(kit::tr(sms ? QStringLiteral("codeBeenSentPhone") : QStringLiteral("codeBeenSentEmail")) +
                       QLatin1Char(' ') + target);
    } else {
        hint_->setText(kit::tr(sms ? QStringLiteral("mfaCodeHintPhone") : QStringLiteral("mfaCodeHintEmail"))
                           .replace(QStringLiteral("@target"), target));
    }
}

// Makes a new button for each state change and each tick, inside a holder that stays in the row.
// With 30 seconds left the label is the resend text followed by （30）, provided shouldShowSeconds
// agrees; a countdown without seconds shows the get-code text, still disabled.
void CommonMfaVerifyWidget::refreshSendButton() {
    CommonMfaVerifyController* c = controller();
    if (!sendHolder_ || !c) return;
    auto* layout = dynamic_cast<QVBoxLayout*>(sendHolder_->layout());
    clearLayout(layout);
    CountDownTimerManager& countdown = c->currentCountdown();
    const bool counting = countdown.isCounting();
    AppVexaButtonParams p;
    p.text = counting && countdown.shouldShowSeconds()
                 ? kit::tr(QStringLiteral("resendShort")) + QStringLiteral("（") +
                       QString::number(countdown.remainingSeconds()) + QStringLiteral("）")
                 : kit::tr(QStringLiteral("getCode"));
    p.variant = QStringLiteral("toolbar-buttonSet-copy");
    p.height = 44;
    p.borderRadius = 10;
    p.backgroundColor = vexa::VexaTheme::colorBg().brand();
    p.textColor = vexa::VexaTheme::colorFg().inverse();
    p.disabledBackgroundColor = vexa::VexaTheme::colorFg().disabled();
    p.disabledTextColor = vexa::VexaTheme::colorFg().inverse();
    p.loading = c->isSendingCode();
    p.disabled = counting;
    p.semanticIdentifier = QStringLiteral("mfa.verify.code.send");
    p.onPressed = [this] {
        CommonMfaVerifyController* ctl = controller();
        if (!ctl || ctl->currentCountdown().isCounting()) return;
        kit::spawn(ctl->sendCode(), QStringLiteral("mfaVerifySendCode"));
    };
    auto* button = new AppVexaButton(p, sendHolder_);
    button->setEnabled(!counting);
    layout->addWidget(button);
}

// Updates the cells in place rather than rebuilding them. The label is hidden when there is no
// error, and both parts are checked because the empty content has neither.
void CommonMfaVerifyWidget::refreshError() {
    CommonMfaVerifyController* c = controller();
    if (!c) return;
    const QString text = c->errorManager.getError(kCodeInput)();
    if (error_) {
        error_->setText(text);
        error_->setVisible(!text.isEmpty());
    }
    if (cells_) {
        KVRPinputParams p;
        p.hasError = !text.isEmpty();
        QVariantMap props = kvrPinputProps(p);
        if (!c->currentIsTotp())
            props.insert(QStringLiteral("autofillHints"), QStringList{QStringLiteral("oneTimeCode")});
        vexa::MCodeInputLive live;
        live.controller = codeText_;
        // These handlers repeat those of makeCells and must change together with them, since
        // update hands the input a new set.
        live.onChanged = [this](const QString& t) { onCodeChanged(t); };
        live.onCompleted = [this](const QString& t) {
            if (controller()) kit::spawn(controller()->submit(t), QStringLiteral("mfaVerifySubmit"));
        };
        cells_->input()->update(props, live);
    }
}

}  // namespace doro
