/*
 * Sends the tray's icon, tool-tip and menu over a method channel and hands the events that come
 * back to the listeners. Outgoing operations share invoke(), which turns error replies into
 * exceptions. Incoming events enter at onCall(); most are answered at once, while a menu click
 * runs as a coroutine through dispatchClick() and is answered when that ends. Clicks are looked up
 * in `menu_`, so they have no effect before the first setContextMenu(). Click coroutines watch
 * `alive_` through a weak pointer to notice that the manager has gone.
 */
#include "menudock/tray_manager.h"

#include "shared/base/app_environment.h"

#include "kit/async.h"
#include "kit/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>
#include <QVariantMap>

#include <exception>
#include <stdexcept>

namespace menudock {

namespace {
const QString kTrayManagerTag = QStringLiteral("TrayManager");
}

TrayManager::TrayManager(engine::BinaryMessenger* messenger, QString assetsDir)
    : channel_(messenger, QString::fromLatin1(kMenuDockChannel)), assetsDir_(std::move(assetsDir)) {
    if (assetsDir_.isEmpty()) assetsDir_ = defaultAssetsDir();
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onCall(call, result); });
}

// The handler captures `this`, so it is taken off the channel before the members go.
TrayManager::~TrayManager() { channel_.setMethodCallHandler({}); }

TrayManager& TrayManager::instance() {
    // Never destroyed: services kept in kit::Deps remove their listeners from it while static
    // objects are torn down at exit, in an order no one controls.
    static TrayManager* const manager = new TrayManager(doro::AppEnvironment::messenger());
    return *manager;
}

QString TrayManager::defaultAssetsDir() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"));
}

// The parameters are values, so they live in the coroutine's frame. After the await no member is
// used, and a reply may arrive when the manager is already gone.
QCoro::Task<> TrayManager::invoke(QString method, QVariant arguments) {
    auto call = channel_.call(method, std::move(arguments));
    const engine::MethodResponse r = co_await std::move(call);
    // Started without a host (tests, a second engine): there is no tray to draw on.
    if (r.isError() && r.errorCode == QLatin1String("channel-closed")) {
        kit::log(kit::LogLevel::Warning, kTrayManagerTag,
                 QStringLiteral("menudock %1 skipped: no host messenger").arg(method));
        co_return;
    }
    // An error reply to setIcon with code "failed" and message "no file" is thrown as "menudock
    // setIcon: failed no file".
    if (r.isError())
        throw std::runtime_error(
            QStringLiteral("menudock %1: %2 %3").arg(method, r.errorCode, r.errorMessage).toStdString());
}

QCoro::Task<> TrayManager::setIcon(QString iconPath) {
    QVariantMap args;
    // Each call gets a fresh id: the first 12 of the UUID's 32 hex digits.
    args.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::Id128).left(12));
    // With assets in "/app/data/assets", "img/../tray.ico" becomes "/app/data/assets/tray.ico".
    // QDir::filePath() returns an absolute path as it is.
    args.insert(QStringLiteral("iconPath"), QDir::cleanPath(QDir(assetsDir_).filePath(iconPath)));
    args.insert(QStringLiteral("isTemplate"), false);
    args.insert(QStringLiteral("iconPosition"), QStringLiteral("left"));
    args.insert(QStringLiteral("iconSize"), 18);
    auto t = invoke(QStringLiteral("setIcon"), args);
    co_await std::move(t);
}

QCoro::Task<> TrayManager::setToolTip(QString toolTip) {
    auto t = invoke(QStringLiteral("setToolTip"), QVariantMap{{QStringLiteral("toolTip"), toolTip}});
    co_await std::move(t);
}

QCoro::Task<> TrayManager::setContextMenu(std::shared_ptr<Menu> menu) {
    // Null stands for an empty menu, which is still sent and so replaces the earlier one.
    if (!menu) menu = std::make_shared<Menu>();
    // Set before the send, so a click arriving during the await is looked up in the new menu. If
    // the send fails, the new menu stays current.
    menu_ = menu;
    // The map is a snapshot: later changes to the items reach the native menu only with another
    // call.
    const QVariantMap args{{QStringLiteral("menu"), menu->toJson().toVariantMap()}};
    auto t = invoke(QStringLiteral("setContextMenu"), args);
    co_await std::move(t);
}

QCoro::Task<> TrayManager::popUpContextMenu() {
    auto t = invoke(QStringLiteral("popUpContextMenu"), QVariantMap{{QStringLiteral("bringAppToFront"), true}});
    co_await std::move(t);
}

void TrayManager::addListener(TrayListener* listener) {
    // A listener added twice is kept once and gets each event once. The pointer is not owned, so a
    // listener has to be removed before it is deleted.
    if (listener && !listeners_.contains(listener)) listeners_.append(listener);
}

void TrayManager::removeListener(TrayListener* listener) { listeners_.removeAll(listener); }

void TrayManager::onCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    const QString& m = call.method;
    // Iterating over a copy lets a listener add or remove listeners during the event; the change
    // counts from the next event on.
    const QList<TrayListener*> listeners = listeners_;
    if (m == QLatin1String("onTrayIconMouseDown")) {
        for (TrayListener* l : listeners) l->onTrayIconMouseDown();
    } else if (m == QLatin1String("onTrayIconMouseUp")) {
        for (TrayListener* l : listeners) l->onTrayIconMouseUp();
    } else if (m == QLatin1String("onTrayIconRightMouseDown")) {
        for (TrayListener* l : listeners) l->onTrayIconRightMouseDown();
    } else if (m == QLatin1String("onTrayIconRightMouseUp")) {
        for (TrayListener* l : listeners) l->onTrayIconRightMouseUp();
    } else if (m == QLatin1String("onTraySubmenuDidClose")) {
        for (TrayListener* l : listeners) l->onTraySubmenuDidClose();
    } else if (m == QLatin1String("onTrayMenuVisibilityChanged")) {
        const std::optional<bool> visible = parseMenuVisibility(call.arguments);
        if (!visible) {
            result.error(QStringLiteral("bad_args"), QStringLiteral("expected a map with a bool \"visible\""));
            return;
        }
        for (TrayListener* l : listeners) l->onTrayMenuVisibilityChanged(*visible);
    } else if (m == QLatin1String("onTrayMenuItemClick")) {
        const std::optional<MenuItemClick> click = parseMenuItemClick(call.arguments);
        if (!click) {
            result.error(QStringLiteral("bad_args"), QStringLiteral("expected a map with an integer \"id\""));
            return;
        }
        // Answered once the dispatch, and a re-send of the menu, has run.
        auto run = [](TrayManager* self, std::weak_ptr<const int> alive, MenuItemClick c,
                      engine::MethodResult reply) -> QCoro::Task<> {
            // The failure is kept and the reply sent outside the try block, so an exception from
            // reply.success() cannot lead to a second, contradicting reply.
            std::exception_ptr failure;
            try {
                auto t = self->dispatchClick(std::move(c));
                co_await std::move(t);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                reply.success();
                co_return;
            }
            QString what = QStringLiteral("unknown error");
            // Rethrown only to read its text; an exception not derived from std::exception keeps
            // "unknown error".
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                what = QString::fromUtf8(e.what());
            } catch (...) {}
            if (!alive.expired())
                kit::log(kit::LogLevel::Warning, kTrayManagerTag, QStringLiteral("Menu click failed: ") + what);
            reply.error(QStringLiteral("click_failed"), what);
        };
        // `run` captures nothing, because captures would vanish with the closure when onCall()
        // returns; its parameters are kept in the coroutine's frame.
        kit::spawn(run(this, alive_, *click, result), QStringLiteral("TrayManager.click"));
        // Skips the success() at the end, since the coroutine gives the answer.
        return;
    }
    // Also reached by method names that no branch handles.
    result.success();
}

QCoro::Task<> TrayManager::dispatchClick(MenuItemClick click) {
    std::weak_ptr<const int> alive = alive_;
    const QList<TrayListener*> listeners = listeners_;
    for (TrayListener* listener : listeners) {
        // The manager may have been destroyed while the re-send of the previous round was awaited.
        if (alive.expired()) co_return;
        // Looked up again for each listener, because an earlier one may have replaced the menu.
        std::shared_ptr<MenuItem> item = menu_ ? menu_->getMenuItemById(click.id) : nullptr;
        // A rebuilt menu may carry new ids; the key then still finds the matching item.
        if (!item && !click.key.isEmpty() && menu_) item = menu_->getMenuItem(click.key);
        if (!item) continue;
        const std::optional<bool> checkedBefore = item->checked;
        if (item->onClick) item->onClick(*item);
        listener->onTrayMenuItemClick(*item);
        // A listener may destroy the manager, and the re-send below uses its members.
        if (alive.expired()) co_return;
        // The native side holds only the map it was sent, so a check mark changed by the callback
        // or the listener shows after the menu is sent again.
        if (item->checked != checkedBefore) {
            auto t = setContextMenu(menu_);
            co_await std::move(t);
        }
    }
}

}  // namespace menudock
