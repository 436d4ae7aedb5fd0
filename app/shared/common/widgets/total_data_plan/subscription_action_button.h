#pragma once

#include <QWidget>

#include <functional>

namespace doro {

// "Manage Subscription" (the store or billing portal) when subscribed, else "Upgrade".
class SubscriptionActionButton : public QWidget {
    Q_OBJECT
public:
    SubscriptionActionButton(bool hasSubscription, int width, std::function<void()> onUpgrade,
                             QWidget* parent = nullptr);
    QWidget* button() const { return button_; }

private:
    QWidget* button_ = nullptr;
};

}  // namespace doro
