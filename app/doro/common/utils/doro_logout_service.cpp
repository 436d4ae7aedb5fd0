/*
 * Carries out the app's steps of a logout: the cleanup before and after it, the message to the
 * user and the return to the login page. The two cleanups and the navigation each have an outer
 * method that logs a failure and rethrows it, around an inner one that does the work. Inside the
 * cleanups, the calls to the stream, the tunnel and the login storage catch their own errors, so
 * one failing part does not keep the rest from being cleared. Helpers come from targets_ or are
 * looked up in its registry at the time of use.
 */
#include "doro/common/utils/doro_logout_service.h"

#include "doro/channel/tunnel_plugin_channel.h"
#include "doro/common/utils/logout_ports.h"
#include "doro/common/utils/window_size.h"
#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/models/user_model.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_service.h"
#include "shared/net/services/user_service.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/navigator.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QTimer>

#include <stdexcept>

namespace doro {

namespace {

const QString kLoginRoute = QStringLiteral("/login");

// Completes on the event-loop turn after the current one, once the next frame had its chance.
QCoro::Task<> afterNextFrame(QObject* context) {
    // The timer's copy of the completer and the awaited one share their state. With `context` as
    // receiver, the callback is not run once that object is gone.
    kit::Completer<> frame;
    QTimer::singleShot(0, context, [frame]() mutable { frame.complete(); });
    co_await frame;
}

}  // namespace

DoroLogoutService::DoroLogoutService(DoroLogoutTargets targets)
    : BaseLogoutHandler(targets.client, targets.users), targets_(targets) {}

template <class T>
T* DoroLogoutService::lookUp() const {
    // Without a registry every lookup gives null, so callers must check the result.
    return targets_.registry ? targets_.registry->tryFind<T>() : nullptr;
}

net::UserService* DoroLogoutService::userService() const {
    return targets_.users ? targets_.users : lookUp<net::UserService>();
}

DoroLogoutService* DoroLogoutService::instance() { return kit::Deps::instance().tryFind<DoroLogoutService>(); }

QString DoroLogoutService::messageKey(std::optional<LogoutReason> reason) {
    if (!reason) return QStringLiteral("logoutSuccess");
    switch (*reason) {
        case LogoutReason::versionIncompatible:
        // These two reasons have no toast; showLogoutMessage() returns before asking for their
        // key.
        case LogoutReason::modifyPassword:
            return {};
        case LogoutReason::deviceUnbind:
            return QStringLiteral("deviceUnbind");
        case LogoutReason::tokenExpired:
            return QStringLiteral("tokenExpired");
        case LogoutReason::streamLogout:
            return QStringLiteral("loggedOutFromThisDevice");
        case LogoutReason::managerUnavailable:
            return QStringLiteral("managerUnavailable");
        case LogoutReason::deleteAccount:
            return QStringLiteral("deactivateSuccess");
    }
    return {};
}

QCoro::Task<> DoroLogoutService::performPreLogoutCleanup() {
    log(QStringLiteral("Logout pre-cleanup started"));
    try {
        co_await preCleanup();
    } catch (...) {
        logError(QStringLiteral("Logout pre-cleanup failed: ") + errorText(std::current_exception()));
        throw;
    }
    log(QStringLiteral("DoroLogoutService 登出前清理完成"));
}

QCoro::Task<> DoroLogoutService::preCleanup() {
    LogoutStreamControl* stream = lookUp<LogoutStreamControl>();
    if (stream) {
        // The listener goes first, so that events arriving while the stream is being closed no
        // longer reach it.
        stream->removeGrpcStreamListener();
        try {
            co_await stream->disposeStream();
        } catch (...) {
            logError(QStringLiteral("Logout gRPC stream cleanup failed: ") + errorText(std::current_exception()));
        }
    }

    LogoutConnectionControl* connection = lookUp<LogoutConnectionControl>();
    VpnService* vpn = lookUp<VpnService>();
    // Read before clearSelection() below and kept, since the decision at the end is about the
    // panel as it was before the clearing.
    const bool panelShown = connection && connection->connectionPanelShown();

    if (targets_.tunnel) {
        try {
            co_await targets_.tunnel->stopTrafficCounter();
        } catch (...) {}
        try {
            co_await targets_.tunnel->clearPendingGrpcEvents();
        } catch (...) {}
    }
    if (targets_.traffic) targets_.traffic->resetForNewSession();
    if (vpn && vpn->connectedSinceMs() != 0) vpn->forgetConnectedSince();
    if (connection) connection->clearSelection();
    NetworkNodeMemoryCache* nodeCache = targets_.nodeCache ? targets_.nodeCache : lookUp<NetworkNodeMemoryCache>();
    if (nodeCache) nodeCache->clearAllCache();
    log(QStringLiteral("DoroLogoutService 重连已停止"));

    // Past this line `connection` is not null, because panelShown is true only with one.
    if (!panelShown) co_return;
    const VpnDisplayState state = connection->displayState();
    // In these states there is nothing left to disconnect; a connected tunnel, for example, goes
    // on to userDisconnect().
    if (state == VpnDisplayState::idle || state == VpnDisplayState::disconnected ||
        state == VpnDisplayState::disconnecting)
        co_return;
    try {
        if (stream) co_await stream->disposeStream();
        co_await connection->userDisconnect();
        log(QStringLiteral("DoroLogoutService VPN已断开连接"));
    } catch (...) {
        logError(QStringLiteral("Logout VPN disconnect failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> DoroLogoutService::performPostLogoutCleanup() {
    log(QStringLiteral("DoroLogoutService 开始执行登出后清理"));
    try {
        co_await postCleanup();
    } catch (...) {
        logError(QStringLiteral("Logout post-cleanup failed: ") + errorText(std::current_exception()));
        throw;
    }
    log(QStringLiteral("Logout post-cleanup finished"));
}

QCoro::Task<> DoroLogoutService::postCleanup() {
    try {
        // Thrown to reach the handler below, so a missing tunnel is logged as a failed stop and
        // the cleanup goes on.
        if (!targets_.tunnel) throw std::runtime_error("no tunnel plug-in");
        // The stop is sent whatever preCleanup() did, so it also covers a logout without the
        // connection panel on screen, where no user disconnect was made.
        co_await targets_.tunnel->stopVpn(false);
        log(QStringLiteral("Logout VPN service stopped"));
    } catch (...) {
        logError(QStringLiteral("Logout VPN service stop failed: ") + errorText(std::current_exception()));
    }
    try {
        co_await UserLoginStorage::removeAll();
        log(QStringLiteral("DoroLogoutService 用户登录数据已清理"));
    } catch (...) {
        logError(QStringLiteral("DoroLogoutService 用户数据清理失败: ") + errorText(std::current_exception()));
    }
    try {
        // Both models are checked before either is reset, so a missing one leaves the other
        // untouched too.
        if (!targets_.userModel || !targets_.virtualNetwork) throw std::runtime_error("models not registered");
        targets_.userModel->resetAllState();
        targets_.virtualNetwork->resetAllState();
        log(QStringLiteral("DoroLogoutService 所有状态已重置"));
    } catch (...) {
        logError(QStringLiteral("DoroLogoutService 状态重置失败: ") + errorText(std::current_exception()));
    }
    // The tray comes last, after the models are reset; an exception from it goes to
    // performPostLogoutCleanup(), which logs and rethrows it.
    if (LogoutTray* tray = lookUp<LogoutTray>()) tray->logout();
}

QCoro::Task<> DoroLogoutService::showLogoutMessage(std::optional<LogoutReason> reason, bool success) {
    // An empty optional does not equal any reason, so a plain logout passes both checks and shows
    // the logoutSuccess text.
    if (reason == LogoutReason::versionIncompatible) {
        log(QStringLiteral("DoroLogoutService 版本切换服务端退登，不显示注销提示"));
        co_return;
    }
    if (reason == LogoutReason::modifyPassword) {
        log(QStringLiteral("DoroLogoutService 改密退登，不重复显示注销提示"));
        co_return;
    }
    try {
        const QString text = kit::tr(messageKey(reason));
        showFeedbackResToast(text, success);
        log(QStringLiteral("DoroLogoutService 显示注销消息: ") + text + QStringLiteral(" (成功: ") +
            (success ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
    } catch (...) {
        logError(QStringLiteral("DoroLogoutService 显示注销消息失败: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> DoroLogoutService::navigateToLogin() {
    log(QStringLiteral("BaseLogoutHandler 调用navigateToLogin 准备跳转登录"));
    try {
        co_await navigate();
    } catch (...) {
        logError(QStringLiteral("Logout navigation to login failed: ") + errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<> DoroLogoutService::navigate() {
    if (shouldSkipLoginNavigation()) co_return;
    kit::Navigator* navigator = kit::Navigator::root();
    // Already on the login page: only the attempt is recorded; the window size, the dialogs and
    // the route stay as they are.
    if (navigator && navigator->currentRoute() == kLoginRoute) {
        markLoginNavigationAttempt();
        co_return;
    }
    co_await WindowSizeUtil::toNarrow();
    // Gives the resized window a turn of the event loop before the pages change.
    co_await afterNextFrame(&frameContext_);
    // Fetched again because the root navigator may have changed or gone during the two waits; the
    // exception for a missing one is logged and passed on by navigateToLogin().
    navigator = kit::Navigator::root();
    if (!navigator) throw std::runtime_error("no root navigator");
    // The dialogs and sheets on screen belong to the session's pages, which go now; left open,
    // their buttons would act for a session that no longer exists.
    if (kit::OverlayLayer* overlay = kit::OverlayLayer::instance()) overlay->closeAllDialogs();
    navigator->offAll(kLoginRoute);
}

}  // namespace doro
