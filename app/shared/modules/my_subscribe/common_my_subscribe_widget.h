#pragma once

#include "shared/base/base_view.h"
#include "shared/common/widgets/device_card/state_block.h"
#include "shared/modules/my_subscribe/common_my_subscribe_controller.h"

#include "kit/subscription.h"

#include <QPointer>

#include <memory>

class AccessControlModel;
class ManagerConfig;
class QVBoxLayout;
class UserModel;

namespace kit {
class Translations;
}

namespace doro {

// The my-subscription page: the subscription (free or premium, plan, platform, dates), the data
// policy rows and the manage or upgrade button.
class CommonMySubscribeWidget : public BaseView<CommonMySubscribeController> {
    Q_OBJECT
public:
    // `translations` gives the display language when the language service is not there.
    CommonMySubscribeWidget(ManagerConfig& config, UserModel& user, AccessControlModel& access, net::UserService* users,
                            kit::Translations& translations, QWidget* parent = nullptr);

    // The texts of the shown rows, label then value, in order.
    QList<QPair<QString, QString>> shownRows() const;

protected:
    std::shared_ptr<CommonMySubscribeController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;
    // The action button keeps the view's width (inside its margins), at most 380.
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildContent();
    int actionButtonWidth() const;
    bool isChinese() const;

    ManagerConfig& config_;
    UserModel& user_;
    AccessControlModel& access_;
    net::UserService* users_;
    kit::Translations& translations_;
    std::unique_ptr<LoadStateStack> states_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QPointer<QWidget> actionButton_;
    kit::Subscriptions subs_;
};

}  // namespace doro
