/*
 * Declares a widget that plugs into BaseView through createController, initState, disposeState and
 * rebuild, and runs its longer work as QCoro coroutines. Plain flags and counters hold the state
 * of that work and can be read from outside through getters, while the two bind flags are reactive
 * values that other code can listen to. The rename keeps its text in a draft member, apart from
 * the input field, which is held only weakly.
 */
#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/account_setting/account_setting_rows.h"
#include "shared/modules/account_setting/account_setting_services.h"
#include "shared/modules/account_setting/common_account_setting_controller.h"

#include "kit/reactive.h"

#include <QPointer>

#include <memory>

// Forward declarations are enough here because these types appear only as pointers; code that uses
// their members needs the full headers.
class ErrorCodeLocalizer;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace doro {
class AppVexaButton;
}

// The account-security page: user name with inline rename, login password, bound identities,
// the MFA switch and the account deletion; every value follows the UserModel and the manager's
// login methods.
class CommonAccountSettingWidget : public doro::BaseView<CommonAccountSettingController> {
    Q_OBJECT
public:
    explicit CommonAccountSettingWidget(AccountSettingServices& services, CommonAccountSettingConfig config = {},
                                        QWidget* parent = nullptr);
    ~CommonAccountSettingWidget() override;

    bool usernameEditing() const { return usernameEditing_; }
    bool usernameSaving() const { return usernameSaving_; }
    bool mfaToggling() const { return mfaToggling_; }
    bool deactivating() const { return deactivating_; }
    int googleBindAttempt() const { return googleBindAttempt_; }
    int appleBindAttempt() const { return appleBindAttempt_; }
    // Unlike the getters above, these two are public members, so code holding the page can write
    // them as well as listen.
    kit::Rx<bool> appleBindInProgress{false};
    kit::Rx<bool> googleBindInProgress{false};

    // The displayed phone: dial code, a blank and the number, masked.
    static QString displayPhone(const QString& number, const QString& countryCode);
    // The rename failure's toast text, in its order of preference.
    static QString renameFailureText(const ErrorCodeLocalizer* codes, const net::ApiResult<bool>& result);

protected:
    std::shared_ptr<CommonAccountSettingController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;

private:
    void scheduleRebuild();
    QWidget* buildAccountSection();
    QWidget* buildBindingSection();
    QWidget* buildUsernameRow();
    QWidget* buildMfaRow();
    QWidget* card(QWidget* content);

    void beginEditing();
    void cancelEditing();
    QCoro::Task<> save();
    // Both strings are taken by value so that the coroutine frame owns them; a reference could
    // dangle once the coroutine has suspended and its caller has moved on.
    QCoro::Task<bool> saveUsername(QString current, QString draft);
    bool saveEnabled() const;

    QCoro::Task<> changeMfa(bool enable);
    void onMfaTap();
    QCoro::Task<> bindGoogleFlow();
    QCoro::Task<> bindAppleFlow();
    void openWaitingDialog(const QString& textKey, std::function<void()> onCancel);
    void closeWaitingDialog();
    QCoro::Task<> handleShowDialog(QVariant data1, QVariant data2);
    QCoro::Task<> confirmDeletion();
    QCoro::Task<> deleteAccount();
    void toastLater(const QString& text, bool error);

    // Held by reference, so the services object has to outlive this widget.
    AccountSettingServices& services_;
    CommonAccountSettingConfig config_;
    bool usernameEditing_ = false;
    bool usernameSaving_ = false;
    bool mfaToggling_ = false;
    bool deactivating_ = false;
    int appleBindAttempt_ = 0;
    int googleBindAttempt_ = 0;
    QString draft_;
    bool rebuildQueued_ = false;

    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* root_ = nullptr;
    // A QPointer turns null when its widget is destroyed, so these three must be tested before
    // each use.
    QPointer<QLineEdit> renameField_;
    QPointer<doro::AppVexaButton> deleteButton_;
    QPointer<QWidget> waitingDialog_;
    QObject* watchContext_ = nullptr;
};
