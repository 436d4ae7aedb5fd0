/*
 * Runs the two identity binds so that a cancel and a late server answer cannot disturb each other.
 * A flow takes a new attempt number, raises its in-progress flag, opens the waiting dialog and
 * awaits the controller. Cancel moves the counter on and frees the flag at once; when the awaited
 * call returns, a number that no longer matches means the outcome is dropped. A current attempt
 * lowers the flag, closes the dialog and then reports a failure, if there is one to show.
 */
#include "shared/modules/account_setting/common_account_setting_widget.h"

#include "shared/common/loading/loading_overlay.h"
#include "shared/common/utils/privacy_phone_email.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/device_dialogs.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/notice_dialogs.h"
#include "shared/common/widgets/personal_info/settings_item.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/account_setting/account_password_dialog.h"
#include "shared/modules/account_setting/account_security_dialogs.h"
#include "shared/net/services/user_service.h"
#include "shared/services/error_manager/error_manager.h"
#include "shared/services/logout/base_logout_handler.h"

#include "kit/accessible_face.h"
#include "kit/async.h"
#include "kit/log.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// Binding a Google or Apple identity while a waiting dialog offers to cancel it.

namespace {

// The bind-waiting dialog: neither the barrier nor Escape closes it.
class BindWaitingContent : public QWidget, public kit::DialogPopGuard {
public:
    // onCancel belongs to the button, while onClosed runs from onPopped(), so the page learns of
    // the closing even when it did not come from the button.
    BindWaitingContent(const QString& text, std::function<void()> onCancel, std::function<void()> onClosed)
        : onClosed_(std::move(onClosed)) {
        setObjectName(QStringLiteral("account.bind.waiting.dialog"));
        setFixedWidth(320);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: #FFFFFF; border-radius: 16px;"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 30, 16, 16);
        column->setSpacing(30);
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("account.bind.waiting.message"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont f = label->font();
        f.setPixelSize(16);
        f.setWeight(QFont::Medium);
        label->setFont(f);
        column->addWidget(label);
        doro::AppVexaButtonParams cancel;
        cancel.text = kit::tr(QStringLiteral("cancel"));
        cancel.variant = QStringLiteral("toolbar-buttonSet-copy");
        cancel.height = 44;
        cancel.backgroundColor = QColor(Qt::white);
        // The variant's own text is white: on the white ground it needs a colour of its own.
        cancel.textColor = QColor(0x30, 0x31, 0x33);
        cancel.borderColor = QColor(0xDC, 0xDF, 0xE6);
        cancel.semanticIdentifier = QStringLiteral("account.bind.waiting.cancel");
        cancel.onPressed = std::move(onCancel);
        column->addWidget(new doro::AppVexaButton(cancel, this));
    }
    bool canPop() const override { return false; }
    void onPopped(const QVariant&) override {
        if (onClosed_) onClosed_();
    }

private:
    std::function<void()> onClosed_;
};

}  // namespace

void CommonAccountSettingWidget::openWaitingDialog(const QString& textKey, std::function<void()> onCancel) {
    kit::OverlayLayer* layer = doro::overlayFor(this);
    // Without a layer the bind goes on with no dialog, and closeWaitingDialog() has nothing to
    // close for it.
    if (!layer) return;
    auto* content = new BindWaitingContent(
        kit::tr(textKey),
        [this, onCancel] {
            if (onCancel) onCancel();
            closeWaitingDialog();
        },
        [self = QPointer<CommonAccountSettingWidget>(this)] {
            // Reached through a QPointer because the dialog may be popped after the page is gone.
            if (self) self->waitingDialog_ = nullptr;
        });
    kit::DialogOptions options;
    options.barrierDismissible = false;
    layer->openDialog(content, options);
    waitingDialog_ = content;
}

void CommonAccountSettingWidget::closeWaitingDialog() {
    // Copied and cleared before the layer is called, as closing can come back through onPopped()
    // to the same member.
    QPointer<QWidget> dialog = waitingDialog_;
    waitingDialog_ = nullptr;
    if (!dialog) return;
    if (kit::OverlayLayer* layer = doro::overlayFor(dialog)) layer->closeDialog(dialog);
}

QCoro::Task<> CommonAccountSettingWidget::bindGoogleFlow() {
    if (googleBindInProgress.value()) co_return;
    // The number marks this run. From 4 the counter becomes 5; a cancel makes it 6, so a late
    // result holding 5 no longer matches and is dropped.
    const int attempt = ++googleBindAttempt_;
    googleBindInProgress = true;
    QPointer<CommonAccountSettingWidget> self(this);
    CommonAccountSettingController* c = controller();
    UserModel& user = c->userModel();
    openWaitingDialog(QStringLiteral("googleBinding"), [this, c, attempt] {
        c->userService().cancelGoogleBindAttempt();
        if (attempt == googleBindAttempt_) {
            ++googleBindAttempt_;
            // Freed at once, so a new bind can start while the cancelled call is still waiting for
            // its answer.
            googleBindInProgress = false;
        }
    });
    // Read before the call, so that the success toast marks a change from unbound to bound and is
    // not shown for an identity that was bound already.
    const bool boundBefore = user.googleBound.value();
    net::ApiResult<bool> result;
    try {
        result = co_await c->bindGoogle();
    } catch (...) {
        // A cancelled attempt that then throws must leave the flag and the dialog alone, since
        // they may belong to a newer one.
        if (self && attempt == self->googleBindAttempt_) {
            self->googleBindInProgress = false;
            self->closeWaitingDialog();
        }
        throw;
    }
    if (!self || !self->mounted()) {
        // An unmounted page still holds its flag and dialog, so they are released without a toast;
        // a destroyed one has nothing left to reset.
        if (self && attempt == googleBindAttempt_) {
            googleBindInProgress = false;
            closeWaitingDialog();
        }
        co_return;
    }
    if (attempt != googleBindAttempt_) co_return;
    // Stays empty when no error toast is due from here: on success, for "canceled" and
    // "in_progress", and for a failure that carries an errorCode. The unavailable service is
    // tested first, so it gets its own text even with an errorCode.
    QString error;
    if (result.isSuccess) {
        if (!boundBefore && user.googleBound.value()) toastLater(kit::tr(QStringLiteral("bindSuccess")), false);
    } else if (result.reason == QLatin1String("google_service_unavailable")) {
        error = kit::tr(QStringLiteral("googleServiceUnavailable"));
    } else if (result.reason != QLatin1String("canceled") && result.reason != QLatin1String("in_progress") &&
               !result.errorCode) {
        error = kit::tr(QStringLiteral("bindFailed"));
    }
    googleBindInProgress = false;
    closeWaitingDialog();
    if (!error.isEmpty()) toast(error, true, account_rows::kErrorToast);
}

// Follows the steps of bindGoogleFlow() with a flag and counter of its own, so cancelling one
// provider's attempt does not retire the other's.
QCoro::Task<> CommonAccountSettingWidget::bindAppleFlow() {
    if (appleBindInProgress.value()) co_return;
    const int attempt = ++appleBindAttempt_;
    appleBindInProgress = true;
    QPointer<CommonAccountSettingWidget> self(this);
    CommonAccountSettingController* c = controller();
    UserModel& user = c->userModel();
    openWaitingDialog(QStringLiteral("appleBinding"), [this, c, attempt] {
        c->userService().cancelAppleBindAttempt();
        if (attempt == appleBindAttempt_) {
            ++appleBindAttempt_;
            appleBindInProgress = false;
        }
    });
    const bool boundBefore = user.appleBound.value();
    net::ApiResult<bool> result;
    try {
        result = co_await c->bindApple();
    } catch (...) {
        if (self && attempt == self->appleBindAttempt_) {
            self->appleBindInProgress = false;
            self->closeWaitingDialog();
        }
        throw;
    }
    if (!self || !self->mounted()) {
        if (self && attempt == appleBindAttempt_) {
            appleBindInProgress = false;
            closeWaitingDialog();
        }
        co_return;
    }
    if (attempt != appleBindAttempt_) co_return;
    QString error;
    // No reason has a text of its own here: a failure with no errorCode, neither canceled nor in
    // progress, gives bindFailed.
    if (result.isSuccess) {
        if (!boundBefore && user.appleBound.value()) toastLater(kit::tr(QStringLiteral("bindSuccess")), false);
    } else if (result.reason != QLatin1String("canceled") && result.reason != QLatin1String("in_progress") &&
               !result.errorCode) {
        error = kit::tr(QStringLiteral("bindFailed"));
    }
    appleBindInProgress = false;
    closeWaitingDialog();
    if (!error.isEmpty()) toast(error, true, account_rows::kErrorToast);
}
