#include "subscription.h"

#include <QObject>

namespace kit {

void Subscription::bindTo(QObject* context) {
    if (!context || !cancel_) return;
    // The connection is owned by `context`; the cancel runs at most once either way.
    auto shared = std::make_shared<std::function<void()>>(std::exchange(cancel_, {}));
    QObject::connect(context, &QObject::destroyed, [shared]() {
        if (auto fn = std::exchange(*shared, {})) fn();
    });
    cancel_ = [shared]() {
        if (auto fn = std::exchange(*shared, {})) fn();
    };
}

}  // namespace kit
