#pragma once

#include <QWidget>

#include <functional>

class AccessControlModel;

namespace net {
class UserService;
}

namespace doro {

// "Manage Subscription" (the store or billing portal of `access`'s subscription method, the
// portal through `users`) when subscribed, else "Upgrade".
class SubscriptionActionButton : public QWidget {
    Q_OBJECT
public:
    SubscriptionActionButton(AccessControlModel& access, net::UserService* users, bool hasSubscription, int width,
                             std::function<void()> onUpgrade, QWidget* parent = nullptr);
    QWidget* button() const { return button_; }

private:
    QWidget* button_ = nullptr;
};

}  // namespace doro
