/*
 * Builds the content of the bind dialogs and runs them from opening to close. create() makes the
 * controller, this widget and the surrounding frame and links them; edits then flow through
 * recomputeEnable() to the frame's confirm button, and confirm() validates, locks the dialog and
 * awaits the controller. The controller answers through its action bus: results become toasts or
 * an error on the TOTP cells, and other actions close the dialog or open the authenticator link.
 * Since the widget can go away during any wait, code that resumes later checks a QPointer before
 * touching it.
 */
#include "shared/modules/account_setting/common_account_setting_dialog.h"

#include "shared/base/external_url.h"
#include "shared/common/utils/get_reg_exp.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/models/user_model.h"
#include "shared/modules/more_settings/url_launcher_channel.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"

#include "vexa_components/vexa/core/form_field_state.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_code_input/m_code_input_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/translations.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kCommonAccountSettingDialogTag = QStringLiteral("AccountBindDialog");
const QString kDialogSuccessToast = QStringLiteral("account.success.toast");
const QString kDialogErrorToast = QStringLiteral("account.error.toast");

// The name is the middle part of the automation ids. It is empty for moreLoginWay, which create()
// takes as a sign to set none.
QString typeName(CommonAccountSettingDialogType type) {
    switch (type) {
        case CommonAccountSettingDialogType::bindPhone:
            return QStringLiteral("phone");
        case CommonAccountSettingDialogType::bindEmail:
            return QStringLiteral("email");
        case CommonAccountSettingDialogType::bindTotp:
            return QStringLiteral("totp");
        case CommonAccountSettingDialogType::moreLoginWay:
            return QString();
    }
    return QString();
}

// These are translation keys, not ids, so the TOTP entry differs from the one in typeName().
QString titleKey(CommonAccountSettingDialogType type) {
    switch (type) {
        case CommonAccountSettingDialogType::bindPhone:
            return QStringLiteral("phone");
        case CommonAccountSettingDialogType::bindEmail:
            return QStringLiteral("email");
        case CommonAccountSettingDialogType::bindTotp:
            return QStringLiteral("bindTotp");
        case CommonAccountSettingDialogType::moreLoginWay:
            return QStringLiteral("moreLoginWay");
    }
    return QString();
}

}  // namespace

// ----- opening -----

CommonAccountSettingDialog::CommonAccountSettingDialog(CommonAccountSettingDialogType type,
                                                       std::unique_ptr<CommonAccountSettingDialogController> controller,
                                                       AccountSettingServices& services, QWidget* parent)
    : QWidget(parent), type_(type), controller_(std::move(controller)), services_(services) {
    setObjectName(QStringLiteral("account.bind.content"));
    form_ = new vexa::FormScope(this);
    phoneNumber_ = new vexa::TextEditingController(QString(), this);
    phoneCode_ = new vexa::TextEditingController(QString(), this);
    email_ = new vexa::TextEditingController(QString(), this);
    emailCode_ = new vexa::TextEditingController(QString(), this);
    totpCode_ = new vexa::TextEditingController(QString(), this);
    for (vexa::TextEditingController* field : {phoneNumber_, phoneCode_, email_, emailCode_})
        connect(field, &vexa::TextEditingController::changed, this, [this] { recomputeEnable(); });
    connect(totpCode_, &vexa::TextEditingController::changed, this, [this] {
        // Six characters after trimming make the code complete; whether they are digits is not
        // checked here.
        totpComplete_ = totpCode_->text().trimmed().size() == 6;
        // The test for empty text matters when showsOnCells() clears the field right after raising
        // the error: that change must not remove the error again.
        if (totpError_ && !totpCode_->text().isEmpty()) setTotpError(false);
        recomputeEnable();
    });

    if (type_ == CommonAccountSettingDialogType::bindPhone) {
        // The picker is built with the country these leave.
        controller_->refreshPhoneCountryState();
        controller_->loadPhoneCountriesIfNeeded();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    switch (type_) {
        case CommonAccountSettingDialogType::bindPhone:
            column->addWidget(buildPhone());
            break;
        case CommonAccountSettingDialogType::bindEmail:
            column->addWidget(buildEmail());
            break;
        case CommonAccountSettingDialogType::bindTotp:
            column->addWidget(buildTotp());
            break;
        case CommonAccountSettingDialogType::moreLoginWay:
            break;
    }

    // The subscriptions are kept in actions_ so that the destructor can cancel them before the
    // controller is closed.
    doro::UiActionBus& bus = controller_->uiActionBus;
    actions_ << bus.on(
        doro::UiActionType::commonShowResult,
        [this](const QVariant& message, const QVariant& success, const QVariant& id) {
            const QString text = message.toString();
            const bool ok = success.toBool();
            const QString resultId = id.toString();
            // After the current frame; a toast still shows when the dialog has closed meanwhile.
            QPointer<CommonAccountSettingDialog> self(this);
            // The timer's context is qApp because one tied to this widget would be dropped
            // together with it, and the toast would be lost. That is also why the texts are
            // captured by value.
            QTimer::singleShot(0, qApp, [self, text, ok, resultId] {
                if (self && self->showsOnCells(text, ok, resultId)) return;
                if (ok)
                    kit::spawn(doro::showFeedbackNormalToast(text, std::nullopt, kDialogSuccessToast),
                               kCommonAccountSettingDialogTag);
                else
                    kit::spawn(doro::showFeedbackErrorToast(text, std::nullopt, kDialogErrorToast),
                               kCommonAccountSettingDialogTag);
            });
        },
        this);
    actions_ << bus.on(
        doro::UiActionType::commonCloseDialog,
        [this](const QVariant& result, const QVariant&, const QVariant&) {
            // Only a real bool true counts as success. An empty variant or the string "true" gives
            // false.
            const bool value = result.typeId() == QMetaType::Bool && result.toBool();
            // Tied to this widget, unlike the toast above: once the dialog is gone there is
            // nothing left to close.
            QTimer::singleShot(0, this, [this, value] { onCloseDialog(value); });
        },
        this);
    actions_ << bus.on(
        doro::UiActionType::commonOpenExternalUrl,
        [this](const QVariant& uri, const QVariant&, const QVariant&) {
            kit::spawn(openExternal(uri.toUrl()), QStringLiteral("openAuthenticator"));
        },
        this);

    // The code buttons depend on the countdown and on a send in progress, so a change in any of
    // these values redraws them.
    CountDownTimerManager& countdown = controller_->countdown;
    subs_ += countdown.isCounting.listen([this](const bool&) { updateCodeButtons(); });
    subs_ += countdown.remainingSeconds.listen([this](const int&) { updateCodeButtons(); });
    subs_ += controller_->sending.listen([this](const bool&) { updateCodeButtons(); });

    switch (type_) {
        case CommonAccountSettingDialogType::bindPhone:
            // The phone rule depends on the country, so choosing another one can make the number
            // already typed valid or invalid.
            subs_ += controller_->isoCode.listen([this](const QString&) { recomputeEnable(); });
            kit::onLanguageChanged(this, [this] { onLanguageChanged(); });
            break;
        case CommonAccountSettingDialogType::bindEmail:
            kit::onLanguageChanged(this, [this] { onLanguageChanged(); });
            break;
        case CommonAccountSettingDialogType::bindTotp: {
            subs_ += controller_->qrLoading.listen([this](const bool&) { updateQrArea(); });
            subs_ += controller_->userService().totpQrImage.listen([this](const QByteArray&) { updateQrArea(); });
            // The load starts after both listeners are in place, so none of the changes it makes
            // is missed.
            kit::spawn(controller_->loadTotpQr(), QStringLiteral("totpQr"));
            qrTimer_ = new kit::Timer(this);
            qrTimer_->setSingleShot(true);
            connect(qrTimer_, &kit::Timer::timeout, this, [this] {
                if (!isOpen()) return;
                // The deadline matters only if the image is still loading or empty when it passes;
                // a code that has arrived in time is left as it is.
                if (controller_->qrLoading() || controller_->userService().totpQrImage().isEmpty()) {
                    qrTimedOut_ = true;
                    updateQrArea();
                }
            });
            qrTimer_->start(kQrTimeoutMs);
            updateQrArea();
            break;
        }
        case CommonAccountSettingDialogType::moreLoginWay:
            break;
    }
    updateCodeButtons();
    // After the first frame.
    QTimer::singleShot(0, this, [this] { recomputeEnable(); });
}

CommonAccountSettingDialog::~CommonAccountSettingDialog() {
    closed_ = true;
    // Listeners go before the controller is closed, so nothing it changes while closing can call
    // back into a half-destroyed widget.
    subs_.cancelAll();
    for (doro::UiActionSubscription& s : actions_) s.cancel();
    // Late answers of a request still running reach nobody.
    controller_->onClose();
    // The fields leave their form before the form (an earlier child) goes.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void CommonAccountSettingDialog::setFrame(doro::CommonDialog* frame) { frame_ = frame; }

doro::CommonDialog* CommonAccountSettingDialog::create(AccountSettingServices& services,
                                                       CommonAccountSettingDialogType type) {
    // The controller belongs to the content widget, so each dialog has its own countdown and
    // sending state.
    auto controller =
        std::make_unique<CommonAccountSettingDialogController>(services.user(), services.logins(), services.users());
    auto* content = new CommonAccountSettingDialog(type, std::move(controller), services);
    // The callbacks are stored in the frame's parameters and may outlive the content, hence the
    // guarded pointer.
    QPointer<CommonAccountSettingDialog> guard(content);
    const QString name = typeName(type);
    doro::CommonDialogParams params;
    params.title = doro::DialogText(titleKey(type));
    params.content = content;
    // The moreLoginWay dialog has nothing to confirm, so it goes without the button row.
    params.showFooter = type != CommonAccountSettingDialogType::moreLoginWay;
    // Confirm starts disabled and is switched on by recomputeEnable() once the input passes.
    params.enable = false;
    params.onConfirm = [guard] {
        if (guard) guard->handleConfirm();
    };
    params.onCancel = [guard] {
        if (guard) guard->handleCancel();
    };
    if (!name.isEmpty()) {
        // For bindPhone this gives "account.phone.bind.cancel" and, below,
        // "account.phone.bind.submit".
        params.cancelSemanticIdentifier = QStringLiteral("account.%1.bind.cancel").arg(name);
        params.confirmSemanticIdentifier = QStringLiteral("account.%1.bind.submit").arg(name);
    }
    auto* frame = new doro::CommonDialog(std::move(params));
    if (!name.isEmpty()) frame->setObjectName(QStringLiteral("account.%1.bind.dialog").arg(name));
    // The link back can be made only once the frame exists. Enabling, the loading state and
    // closing all go through it and are skipped while it is null.
    content->setFrame(frame);
    return frame;
}

QCoro::Task<bool> CommonAccountSettingDialog::show(QWidget* context, AccountSettingServices& services,
                                                   CommonAccountSettingDialogType type) {
    doro::CommonDialog* frame = create(services, type);
    const QVariant result = co_await doro::showDialogRoute(context, frame, false);
    // A route that ends without a bool, for example with an empty result, counts as not bound.
    co_return result.typeId() == QMetaType::Bool&& result.toBool();
}

void CommonAccountSettingDialogs::showBindDialog(QWidget* context, CommonAccountSettingDialogType type) {
    // The context is read before the first wait only.
    kit::spawn(CommonAccountSettingDialog::show(context, services_, type), QStringLiteral("accountBindDialog"));
}

// ----- rules -----

QString CommonAccountSettingDialog::phoneRule(const QString& number) const {
    // Each rule returns the translated error text, and an empty string means the input is valid.
    // An empty field gets its own message before the format is tested.
    const QString n = number.trimmed();
    if (n.isEmpty()) return kit::tr(QStringLiteral("enterPhoneNumber"));
    if (!GetRegExp::isPhone(n, controller_->isoCode())) return kit::tr(QStringLiteral("enterCorrectPhone"));
    return {};
}

QString CommonAccountSettingDialog::emailRule(const QString& address) {
    const QString a = address.trimmed();
    if (a.isEmpty()) return kit::tr(QStringLiteral("enterEmail"));
    if (!GetRegExp::isEmail(a)) return kit::tr(QStringLiteral("enterCorrectEmail"));
    return {};
}

QString CommonAccountSettingDialog::codeRule(const QString& code) {
    // Checks the length only, so "123456 " passes and "12345" does not.
    return code.trimmed().size() == 6 ? QString() : kit::tr(QStringLiteral("enterCode"));
}

void CommonAccountSettingDialog::setTotpError(bool on) {
    // The flag is stored before the check for the cells, so it stays right even when there are
    // none to update.
    totpError_ = on;
    if (!cells_) return;
    // The parameters are built from scratch, so the controller and the autofill hint must be given
    // again beside the error flag, or they would go out as defaults.
    doro::KVRPinputParams params;
    params.controller = totpCode_;
    params.hasError = on;
    params.autofillHints = {QStringLiteral("oneTimeCode")};
    vexa::MCodeInputLive live;
    live.controller = totpCode_;
    cells_->input()->update(doro::kvrPinputProps(params), live);
}

// The one place that decides whether confirm can be pressed. It also refreshes the stored phone or
// email error, so it has to run after a change of country or language as well as after an edit.
void CommonAccountSettingDialog::recomputeEnable() {
    bool rule = false;
    switch (type_) {
        case CommonAccountSettingDialogType::bindPhone:
            phoneError_ = phoneRule(phoneNumber_->text());
            rule = !phoneNumber_->text().trimmed().isEmpty() && phoneCode_->text().trimmed().size() == 6 &&
                   phoneError_.isEmpty();
            break;
        case CommonAccountSettingDialogType::bindEmail:
            emailError_ = emailRule(email_->text());
            rule = !email_->text().trimmed().isEmpty() && emailCode_->text().size() == 6 && emailError_.isEmpty();
            break;
        case CommonAccountSettingDialogType::bindTotp:
            rule = totpComplete_;
            break;
        case CommonAccountSettingDialogType::moreLoginWay:
            rule = false;
            break;
    }
    // A running request keeps confirm off even though the fields still pass.
    const bool enabled = rule && !submitting_;
    // The frame is told only about changes, not about each keystroke.
    if (enabled == confirmEnabled_) return;
    confirmEnabled_ = enabled;
    if (frame_) frame_->setEnable(enabled);
}

void CommonAccountSettingDialog::onLanguageChanged() {
    // One timer is made at first need and started again by later changes; the recheck itself runs
    // after kLanguageRecheckMs.
    if (!languageTimer_) {
        languageTimer_ = new kit::Timer(this);
        languageTimer_->setSingleShot(true);
        connect(languageTimer_, &kit::Timer::timeout, this, [this] {
            if (!isOpen()) return;
            if (type_ == CommonAccountSettingDialogType::bindPhone) controller_->refreshPhoneCountryState();
            // Error texts are translated when a rule runs, so they must be produced again in the
            // new language. Only fields the user has already tried to submit are validated,
            // otherwise an untouched form would suddenly show errors. Asking for a code involves
            // the account field alone, confirming involves both.
            if ((sendAttempted_ || confirmAttempted_) && accountField_) accountField_->validate();
            if (confirmAttempted_ && codeField_) codeField_->validate();
            recomputeEnable();
        });
    }
    languageTimer_->start(kLanguageRecheckMs);
}

// ----- actions -----

QCoro::Task<> CommonAccountSettingDialog::pressGetCode(bool phone) {
    // Set before the validation, so an attempt that fails still has its error text renewed on a
    // language change.
    sendAttempted_ = true;
    // Only the account field is validated: the user cannot have the code yet, so checking the
    // whole form would always complain.
    if (!accountField_ || !accountField_->validate()) co_return;
    const QString target = (phone ? phoneNumber_ : email_)->text().trimmed();
    if (phone) co_await controller_->sendPhoneCode(target);
    else co_await controller_->sendEmailCode(target);
}

void CommonAccountSettingDialog::handleConfirm() { kit::spawn(confirm(), QStringLiteral("bindConfirm")); }

QCoro::Task<> CommonAccountSettingDialog::confirm() {
    // A second press during a running request is dropped, so one confirmation sends one request.
    if (submitting_) co_return;
    if (type_ == CommonAccountSettingDialogType::moreLoginWay) co_return;
    if (type_ == CommonAccountSettingDialogType::bindTotp) {
        // TOTP skips the form and relies on totpComplete_; an incomplete code is ignored without a
        // message.
        if (!totpComplete_) co_return;
    } else {
        confirmAttempted_ = true;
        if (!form_->validate()) co_return;
    }
    // The dialog may be destroyed while the request runs, so everything after the wait goes
    // through self.
    QPointer<CommonAccountSettingDialog> self(this);
    // Must come before recomputeEnable(), which reads it to switch confirm off.
    submitting_ = true;
    if (frame_) frame_->setLoading(true);
    recomputeEnable();
    auto done = [self] {
        // A dialog that has closed meanwhile is left alone, including its frame.
        if (!self || !self->isOpen()) return;
        self->submitting_ = false;
        // Clearing both attempt flags keeps a later language change from validating fields again
        // until the user makes a new attempt.
        self->sendAttempted_ = false;
        self->confirmAttempted_ = false;
        if (self->frame_) self->frame_->setLoading(false);
        self->recomputeEnable();
    };
    try {
        switch (type_) {
            case CommonAccountSettingDialogType::bindPhone: {
                auto task = controller_->bindPhone(phoneCode_->text(), phoneNumber_->text());
                co_await std::move(task);
                break;
            }
            case CommonAccountSettingDialogType::bindEmail: {
                auto task = controller_->bindEmail(emailCode_->text(), email_->text());
                co_await std::move(task);
                break;
            }
            case CommonAccountSettingDialogType::bindTotp: {
                auto task = controller_->bindTotp(totpCode_->text());
                co_await std::move(task);
                break;
            }
            case CommonAccountSettingDialogType::moreLoginWay:
                break;
        }
    } catch (...) {
        // Unlocks the dialog before passing the exception on, otherwise confirm would stay
        // disabled and loading.
        done();
        throw;
    }
    done();
}

// Returns the dialog to its starting state: the countdown ends, the sending flag drops and the
// fields are emptied. Closing is not done here.
void CommonAccountSettingDialog::handleCancel() {
    controller_->countdown.stopCountdown();
    controller_->sending = false;
    for (vexa::TextEditingController* field : {phoneNumber_, phoneCode_, email_, emailCode_, totpCode_}) field->clear();
    sendAttempted_ = false;
    confirmAttempted_ = false;
}

// Returns true when the failure is shown on the TOTP cells, which tells the caller to leave out
// the toast. Successes and the other dialog types always answer false.
bool CommonAccountSettingDialog::showsOnCells(const QString& message, bool success, const QString& id) {
    if (!isOpen() || type_ != CommonAccountSettingDialogType::bindTotp || success) return false;
    // Either sign is enough: the dedicated result id, or a message equal to the translated
    // "bindFailed" text. A failure with neither goes to the toast.
    if (id != QLatin1String(kTotpBindFailedCodeError) && message != kit::tr(QStringLiteral("bindFailed"))) return false;
    // Emptying the cells keeps the error state until the next digit.
    setTotpError(true);
    totpCode_->clear();
    recomputeEnable();
    return true;
}

void CommonAccountSettingDialog::onCloseDialog(bool result) {
    // A repeated close request, or one that arrives before the frame is linked, does nothing.
    if (!isOpen() || !frame_) return;
    // Marked before the route is popped, so code that runs during the pop already finds the dialog
    // closed.
    closed_ = true;
    doro::popRoute(frame_, result);
}

QCoro::Task<> CommonAccountSettingDialog::openExternal(QUrl uri) {
    QPointer<CommonAccountSettingDialog> self(this);
    bool opened = false;
    doro::ExternalUrlOpener* opener = services_.urlOpener();
    // With no opener, or with a link the policy turns down, nothing is launched and the user gets
    // the same toast as after a failed launch.
    if (opener && doro::isAllowedExternalUrl(uri, doro::ExternalUrlPolicy::otpauthOnly)) {
        try {
            opened = co_await opener->launch(uri);
        } catch (...) {
            opened = false;
        }
    }
    // After the wait the dialog may be gone, and then the toast is dropped too, unlike the result
    // toasts set up in the constructor.
    if (!self || opened) co_return;
    kit::spawn(
        doro::showFeedbackNormalToast(kit::tr(QStringLiteral("noAuthenticator")), std::nullopt, kDialogSuccessToast),
        kCommonAccountSettingDialogTag);
}
