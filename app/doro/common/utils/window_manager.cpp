/*
 * Turns window operations into method calls on the native window-manager channel, and the replies
 * into values or exceptions. The operations all pass through invoke(), which suspends until the
 * native side answers. Events come the other way: the handler set in the constructor receives them
 * and passes "close" on to the registered listeners. The process-wide client is a plain pointer,
 * filled once by ensureInitialized(), replaceable through setInstance() and cleared when the
 * object it points to is destroyed.
 */
#include "doro/common/utils/window_manager.h"

#include "engine/method_channel.h"

#include <QVariantMap>

namespace doro {

namespace {

WindowManager* g_instance = nullptr;

// A size of 384 x 732 becomes {width: 384, height: 732}; getSize() reads the same two keys back.
QVariantMap sizeMap(QSizeF size) {
    return {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}

}  // namespace

WindowManager::WindowManager(engine::BinaryMessenger* messenger, QObject* parent)
    : QObject(parent), channel_(new engine::MethodChannel(messenger, QString::fromLatin1(kWindowManagerChannel))) {
    channel_->setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method != QLatin1String("onEvent")) {
            result.notImplemented();
            return;
        }
        const QString name = call.arguments.toMap().value(QStringLiteral("eventName")).toString();
        // Answered before the listeners run, so the native side does not wait for them. Events
        // other than "close" are acknowledged as well and then dropped.
        result.success();
        if (name != QLatin1String("close")) return;
        // A listener may remove itself while being told.
        const QList<WindowListener*> listeners = listeners_;
        // The loop walks a copy but checks the live list before each call, so a listener removed
        // by an earlier one, and perhaps already deleted, is not touched. One added meanwhile is
        // first told of the next event.
        for (WindowListener* l : listeners)
            if (listeners_.contains(l)) l->onWindowClose();
    });
}

WindowManager::~WindowManager() {
    // The handler captures `this`, so it is taken off the channel before anything is torn down.
    channel_->setMethodCallHandler({});
    delete channel_;
    if (g_instance == this) g_instance = nullptr;
}

WindowManager* WindowManager::instance() { return g_instance; }

WindowManager* WindowManager::ensureInitialized(engine::BinaryMessenger* messenger) {
    // Once a client exists, a later messenger is ignored and the first client is returned.
    if (!g_instance && messenger) g_instance = new WindowManager(messenger);  // lives for the process
    return g_instance;
}

void WindowManager::setInstance(WindowManager* manager) { g_instance = manager; }

// Both parameters are taken by value because the coroutine outlives the call expression;
// references to temporaries would dangle after the first suspension.
QCoro::Task<QVariant> WindowManager::invoke(QString method, QVariant arguments) {
    const engine::MethodResponse response = co_await channel_->call(method, std::move(arguments));
    if (response.isSuccess()) co_return response.value;
    // Both kinds of failure reach the caller as WindowManagerError; only a refusal carries the
    // native error code and message.
    if (response.isNotImplemented())
        throw WindowManagerError(("window manager: " + method + " not implemented").toStdString());
    throw WindowManagerError(
        ("window manager: " + method + " failed: " + response.errorCode + " " + response.errorMessage).toStdString());
}

QCoro::Task<> WindowManager::waitUntilReadyToShow(WindowOptions options) {
    const QVariantMap map{
        {QStringLiteral("size"), sizeMap(options.size)},
        {QStringLiteral("minimumSize"), sizeMap(options.minimumSize)},
        {QStringLiteral("maximumSize"), sizeMap(options.maximumSize)},
        {QStringLiteral("backgroundTransparent"), options.backgroundTransparent},
        {QStringLiteral("skipTaskbar"), options.skipTaskbar},
        {QStringLiteral("title"), options.title},
        {QStringLiteral("titleBarHidden"), options.titleBarHidden},
    };
    co_await invoke(QStringLiteral("waitUntilReadyToShow"), map);
}

QCoro::Task<> WindowManager::setAsFrameless() { co_await invoke(QStringLiteral("setAsFrameless")); }
QCoro::Task<> WindowManager::show() { co_await invoke(QStringLiteral("show")); }
QCoro::Task<> WindowManager::hide() { co_await invoke(QStringLiteral("hide")); }
QCoro::Task<> WindowManager::focus() { co_await invoke(QStringLiteral("focus")); }
// A reply that holds no value reads as false, here and in the other bool queries.
QCoro::Task<bool> WindowManager::isVisible() { co_return (co_await invoke(QStringLiteral("isVisible"))).toBool(); }
QCoro::Task<bool> WindowManager::isMinimized() { co_return (co_await invoke(QStringLiteral("isMinimized"))).toBool(); }
QCoro::Task<> WindowManager::restore() { co_await invoke(QStringLiteral("restore")); }
QCoro::Task<> WindowManager::minimize() { co_await invoke(QStringLiteral("minimize")); }

QCoro::Task<QSizeF> WindowManager::getSize() {
    const QVariantMap map = (co_await invoke(QStringLiteral("getSize"))).toMap();
    // A missing key reads as 0, so a reply without a map gives a size of 0 x 0.
    co_return QSizeF(map.value(QStringLiteral("width")).toDouble(), map.value(QStringLiteral("height")).toDouble());
}

QCoro::Task<> WindowManager::setSize(QSizeF size) { co_await invoke(QStringLiteral("setSize"), sizeMap(size)); }
QCoro::Task<> WindowManager::setMinimumSize(QSizeF size) {
    co_await invoke(QStringLiteral("setMinimumSize"), sizeMap(size));
}
QCoro::Task<> WindowManager::setMaximumSize(QSizeF size) {
    co_await invoke(QStringLiteral("setMaximumSize"), sizeMap(size));
}
QCoro::Task<> WindowManager::setTitle(QString title) { co_await invoke(QStringLiteral("setTitle"), title); }
QCoro::Task<> WindowManager::setSkipTaskbar(bool skip) { co_await invoke(QStringLiteral("setSkipTaskbar"), skip); }
QCoro::Task<bool> WindowManager::startDragging() {
    co_return (co_await invoke(QStringLiteral("startDragging"))).toBool();
}
QCoro::Task<> WindowManager::setPreventClose(bool prevent) {
    co_await invoke(QStringLiteral("setPreventClose"), prevent);
}
QCoro::Task<> WindowManager::destroy() { co_await invoke(QStringLiteral("destroy")); }

void WindowManager::addListener(WindowListener* listener) {
    // Null and duplicates are ignored, so a listener is told once per event. The list does not own
    // its entries: a listener has to be removed before it is destroyed.
    if (listener && !listeners_.contains(listener)) listeners_.append(listener);
}

void WindowManager::removeListener(WindowListener* listener) { listeners_.removeAll(listener); }

}  // namespace doro
