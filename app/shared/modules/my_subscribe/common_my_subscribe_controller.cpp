/*
 * Refreshes the user info for the subscribe page and passes on upgrade taps. Views follow the
 * refresh through loading and hasError, and each of the two jobs has a flag that turns away a
 * second start.
 */
#include "shared/modules/my_subscribe/common_my_subscribe_controller.h"

#include "shared/net/services/user_service.h"

#include "kit/async.h"
#include "kit/log.h"

#include <QPointer>

#include <exception>
#include <typeinfo>

namespace doro {
namespace {
const QString kCommonMySubscribeControllerTag = QStringLiteral("Subscribe");
}  // namespace

CommonMySubscribeController::CommonMySubscribeController(net::UserService* users, QObject* parent)
    : BaseController(parent), users_(users) {}

void CommonMySubscribeController::init() { kit::spawn(refreshData(), QStringLiteral("subscribeRefresh")); }

QCoro::Task<> CommonMySubscribeController::refreshData() {
    // loading is also the guard: a call made during a refresh returns at once and is not queued.
    if (loading()) co_return;
    kit::log(kit::LogLevel::Info, kCommonMySubscribeControllerTag, QStringLiteral("Subscribe page refresh started"));
    hasError = false;
    loading = true;
    // The controller may be destroyed during the wait, so self is tested before a member is
    // touched again.
    QPointer<CommonMySubscribeController> self(this);
    bool ok = false;
    QString failure;
    try {
        // Without a user service ok stays false, which is reported as a failure.
        ok = users_ && co_await users_->getUserInfo();
        if (!ok) failure = QStringLiteral("Subscribe page refresh failed, user info failed");
    } catch (const std::exception& e) {
        failure = QStringLiteral("Subscribe page refresh failed type=") + QString::fromLatin1(typeid(e).name());
    } catch (...) {
        failure = QStringLiteral("Subscribe page refresh failed type=unknown");
    }
    if (!self) co_return;
    if (ok) {
        kit::log(kit::LogLevel::Info, kCommonMySubscribeControllerTag,
                 QStringLiteral("Subscribe page refresh finished"));
    } else {
        hasError = true;
        kit::log(kit::LogLevel::Error, kCommonMySubscribeControllerTag, failure);
    }
    // Set last, so hasError already holds the result when loading ends.
    loading = false;
}

void CommonMySubscribeController::requestUpgrade() {
    if (upgradeBusy_) {
        kit::log(kit::LogLevel::Info, kCommonMySubscribeControllerTag,
                 QStringLiteral("Upgrade tap ignored, already busy"));
        return;
    }
    // Held only while the action is being emitted, so it stops a tap that arrives from inside that
    // call.
    upgradeBusy_ = true;
    kit::log(kit::LogLevel::Info, kCommonMySubscribeControllerTag, QStringLiteral("Upgrade preparation started"));
    try {
        emitUiAction(UiActionType::mySubscribeRequestUpgrade);
    } catch (...) {
        kit::log(kit::LogLevel::Error, kCommonMySubscribeControllerTag, QStringLiteral("Upgrade preparation failed"));
        emitUiAction(UiActionType::commonShowToast, QStringLiteral("failedToLoadProducts"), true);
    }
    upgradeBusy_ = false;
}

}  // namespace doro
