#pragma once

#include "shared/common/widgets/dialog_parts.h"

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class AccessControlModel;

namespace net {
class UserService;
}

namespace doro {

// The 320 px modal with a content element and one button running the confirm action.
class SubscriptionPayDialog : public DialogFrame {
    Q_OBJECT
public:
    // `content` is handed over.
    SubscriptionPayDialog(QWidget* content, const QString& buttonText, std::function<void()> onConfirm,
                          QWidget* parent = nullptr);
};

// The notice about a subscription bought in a store: where it was bought and where to manage it.
class SubscriptionDialog {
public:
    SubscriptionDialog() = delete;
    // "currentlySubscribed" with the store, then "manageYourSubscription" with the devices.
    static QString text(const QString& devices, const QString& store);
    static QCoro::Task<> show(QWidget* context, QString devices, QString store);
};

// The dialog after the checkout page opened, and managing the running subscription.
class SubscriptionManager {
public:
    SubscriptionManager() = delete;
    // "stripePoint" with the button "know": the button runs onConfirm (not waited for), then closes.
    static void showPayDialog(QWidget* context, std::function<void()> onConfirm);
    // By the subscription method in lower case: "stripe" opens the billing portal, "appstore" and
    // "googleplay" show the store notice, anything else nothing. The method is `access`'s; the
    // portal address comes from `users` (without it the stripe case does nothing).
    static QCoro::Task<> goToStoreManager(QWidget* context, AccessControlModel& access, net::UserService* users);
};

}  // namespace doro
