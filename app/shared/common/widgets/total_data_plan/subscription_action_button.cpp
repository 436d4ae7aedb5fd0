/*
 * Builds a fixed-width button whose caption and press action are both chosen once, from
 * `hasSubscription`, at construction. A subscriber's press spawns the store-manager task;
 * otherwise the press runs `onUpgrade`, or does nothing when that callback is empty.
 */
#include "shared/common/widgets/total_data_plan/subscription_action_button.h"

#include "shared/common/subscription/subscription_dialogs.h"
#include "shared/common/widgets/app_buttons.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QPointer>
#include <QVBoxLayout>

namespace doro {

SubscriptionActionButton::SubscriptionActionButton(AccessControlModel& access, net::UserService* users,
                                                   bool hasSubscription, int width, std::function<void()> onUpgrade,
                                                   QWidget* parent)
    : QWidget(parent) {
    AppVexaButtonParams p;
    p.text = kit::tr(hasSubscription ? QStringLiteral("subscribeManage") : QStringLiteral("upgrade"));
    p.variant = QStringLiteral("toolbar-buttonSet-copy");
    p.semanticIdentifier = QStringLiteral("subscribe.action");
    // The handler reaches the widget through a QPointer, which reads null once the widget is gone.
    // `access` and `users` have no such guard, so both must outlive the button.
    QPointer<SubscriptionActionButton> self(this);
    p.onPressed = [self, &access, users, hasSubscription, onUpgrade = std::move(onUpgrade)] {
        if (hasSubscription)
            kit::spawn(SubscriptionManager::goToStoreManager(self, access, users), QStringLiteral("storeManager"));
        else if (onUpgrade) onUpgrade();
    };
    button_ = new AppVexaButton(p, this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(button_);
    setFixedWidth(width);
}

}  // namespace doro
