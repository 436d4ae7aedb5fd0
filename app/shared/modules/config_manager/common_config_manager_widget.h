/*
 * Declares a Qt view that owns no services: the constructor takes them as references and raw
 * pointers, with the configuration by value. The base view's hooks are overridden to supply the
 * controller and to set up, rebuild and dispose of the page, while private steps handle history,
 * confirmation and the official choice. Accessors expose the held child widgets and the switched_
 * flag.
 */
#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/config_manager/common_config_manager_controller.h"

#include "kit/subscription.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace doro {

// The manager-address page: the address field with its error line, the history chips, the
// official-server popup and the confirm button. A successful switch returns to the sign-in page.
class CommonConfigManagerWidget : public BaseView<CommonConfigManagerController> {
    Q_OBJECT
public:
    CommonConfigManagerWidget(DoroManager& manager, net::LoginService& login, net::GrpcClient* client, UserModel& user,
                              SignInManagerSwitch* signIn, CommonConfigManagerConfig config = {},
                              QWidget* parent = nullptr);

    // These accessors return the stored pointers unchecked; each starts null, so a result is
    // usable only once that child has been created.
    QLineEdit* field() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }
    QWidget* officialPopup() const { return popup_; }
    QLabel* officialEntry() const { return popupText_; }
    QPushButton* moreButton() const { return more_; }
    bool switched() const { return switched_; }
    // The official manager host: the default manager host setting.
    static QString officialHost();

protected:
    std::shared_ptr<CommonConfigManagerController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHistory();
    void updateConfirm();
    void confirm();
    void chooseOfficial();
    void onSwitchSuccess();

    // Held by reference, so the manager, the login service and the user model must outlive this
    // widget.
    DoroManager& manager_;
    net::LoginService& login_;
    net::GrpcClient* client_;
    UserModel& user_;
    SignInManagerSwitch* signIn_;
    CommonConfigManagerConfig config_;
    QLineEdit* field_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* historyTitle_ = nullptr;
    QWidget* chips_ = nullptr;
    QVBoxLayout* chipRows_ = nullptr;
    QPushButton* more_ = nullptr;
    QWidget* popup_ = nullptr;
    QLabel* popupText_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QStringList history_;
    bool switched_ = false;
    // Declared last, so it is destroyed first, while the members above still exist.
    kit::Subscriptions subs_;
};

}  // namespace doro
