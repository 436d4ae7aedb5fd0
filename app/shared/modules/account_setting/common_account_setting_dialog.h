#pragma once

#include "shared/modules/account_setting/account_security_dialogs.h"
#include "shared/modules/account_setting/account_setting_services.h"
#include "shared/modules/account_setting/common_account_setting_dialog_controller.h"

#include "kit/subscription.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace doro {
class AppVexaTextInput;
class CommonDialog;
class KVRPinput;
}  // namespace doro

namespace vexa {
class FormScope;
class TextEditingController;
}  // namespace vexa

namespace kit {
class Timer;
}

// The phone, e-mail and authenticator bind dialog: its fields, the enabled rule, the code sends,
// the confirm and the results; a successful bind closes it with true.
class CommonAccountSettingDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kQrTimeoutMs = 8000;
    static constexpr qint64 kLanguageRecheckMs = 50;

    CommonAccountSettingDialog(CommonAccountSettingDialogType type,
                               std::unique_ptr<CommonAccountSettingDialogController> controller,
                               AccountSettingServices& services, QWidget* parent = nullptr);
    ~CommonAccountSettingDialog() override;

    // Shows the dialog for `type` (a tap outside does not close it); true when a bind succeeded.
    static QCoro::Task<bool> show(QWidget* context, AccountSettingServices& services,
                                  CommonAccountSettingDialogType type);
    // The dialog for `type` in its frame, ready for showDialogRoute.
    static doro::CommonDialog* create(AccountSettingServices& services, CommonAccountSettingDialogType type);

    CommonAccountSettingDialogType type() const { return type_; }
    CommonAccountSettingDialogController* controller() const { return controller_.get(); }
    bool confirmEnabled() const { return confirmEnabled_; }
    bool submitting() const { return submitting_; }
    bool totpError() const { return totpError_; }
    bool qrTimedOut() const { return qrTimedOut_; }
    // The current validation texts (empty when valid); they feed the enabled rule only.
    const QString& phoneErrorText() const { return phoneError_; }
    const QString& emailErrorText() const { return emailError_; }

    // Confirm and cancel as the footer's buttons run them.
    void handleConfirm();
    void handleCancel();

private:
    void setFrame(doro::CommonDialog* frame);
    QWidget* buildPhone();
    QWidget* buildEmail();
    QWidget* buildTotp();
    void addCodeField(QVBoxLayout* column, QWidget* box, bool phone);
    QPushButton* codeButton(const QString& id, bool phone);
    void updateCodeButtons();
    void updateQrArea();
    void recomputeEnable();
    void setTotpError(bool on);
    void onLanguageChanged();
    // A failed authenticator bind shows on the code cells, not as a toast; true when it did.
    bool showsOnCells(const QString& message, bool success, const QString& id);
    void onCloseDialog(bool result);
    QCoro::Task<> pressGetCode(bool phone);
    QCoro::Task<> confirm();
    QCoro::Task<> openExternal(QUrl uri);
    QString phoneRule(const QString& number) const;
    static QString emailRule(const QString& address);
    static QString codeRule(const QString& code);
    bool isOpen() const { return !closed_; }

    CommonAccountSettingDialogType type_;
    std::unique_ptr<CommonAccountSettingDialogController> controller_;
    QPointer<doro::CommonDialog> frame_;
    vexa::FormScope* form_ = nullptr;
    vexa::TextEditingController* phoneNumber_ = nullptr;
    vexa::TextEditingController* phoneCode_ = nullptr;
    vexa::TextEditingController* email_ = nullptr;
    vexa::TextEditingController* emailCode_ = nullptr;
    vexa::TextEditingController* totpCode_ = nullptr;
    doro::AppVexaTextInput* accountField_ = nullptr;
    doro::AppVexaTextInput* codeField_ = nullptr;
    QList<QPushButton*> codeButtons_;
    doro::KVRPinput* cells_ = nullptr;
    QWidget* qrArea_ = nullptr;
    kit::Timer* qrTimer_ = nullptr;
    kit::Timer* languageTimer_ = nullptr;
    bool sendAttempted_ = false;
    bool confirmAttempted_ = false;
    bool submitting_ = false;
    bool confirmEnabled_ = false;
    QString phoneError_;
    QString emailError_;
    bool totpComplete_ = false;
    bool totpError_ = false;
    bool qrTimedOut_ = false;
    bool closed_ = false;
    kit::Subscriptions subs_;
    QList<doro::UiActionSubscription> actions_;
    AccountSettingServices& services_;

    friend class CommonAccountSettingDialogs;
};

// The account page's bind dialogs, registered in kit::Deps.
class CommonAccountSettingDialogs final : public AccountSecurityDialogs {
public:
    explicit CommonAccountSettingDialogs(AccountSettingServices& services) : services_(services) {}
    void showBindDialog(QWidget* context, CommonAccountSettingDialogType type) override;

private:
    AccountSettingServices& services_;
};
