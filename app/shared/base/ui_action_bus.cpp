/*
 * Delivers actions synchronously to registered handlers and converts the common dialog kinds to
 * and from text. Registrations live in a shared State: a running emitAction holds it strongly,
 * while subscriptions hold it weakly and can be cancelled after the bus is gone. One counter
 * numbers handlers and interceptors, which lets a cancel recognise whether its own registration is
 * still the current one. There is no locking, so calls on one bus must not overlap across threads.
 */
#include "ui_action_bus.h"

#include "kit/error_hook.h"

#include <algorithm>
#include <exception>

namespace doro {

namespace {
// Runs one handler; what it throws goes to the error hook and the others still run.
template <class F>
auto guarded(UiActionType type, F&& call) -> decltype(call()) {
    const QString context = QStringLiteral("ui action ") + QString::number(static_cast<int>(type));
    try {
        return call();
    } catch (const std::exception& e) {
        kit::reportError({context, QString::fromUtf8(e.what()), {}});
    } catch (...) {
        kit::reportError({context, QStringLiteral("unknown exception"), {}});
    }
    // Reached only after an exception. For an interceptor this yields false, so the action counts
    // as not consumed and the handlers still run; for a handler it is simply void.
    return decltype(call())();
}
}  // namespace

// Clearing matters when an emit still holds the state: if the interceptor destroys the bus and
// returns false, the lookup that follows finds no handlers.
UiActionBus::~UiActionBus() { close(); }

UiActionSubscription UiActionBus::on(UiActionType type, UiActionHandler handler, const void* owner) {
    const qint64 id = ++state_->counter;
    auto& inner = state_->handlers[type];
    // The owner is only an address used as a key and is never dereferenced. Null is a key like any
    // other, so two null owners of one action replace each other.
    auto it = std::find_if(inner.begin(), inner.end(), [owner](const auto& p) { return p.first == owner; });
    HandlerEntry entry{id, std::make_shared<UiActionHandler>(std::move(handler))};
    // Replacing in place keeps the order: after owners A, B and A again, delivery is still A then
    // B, with A's new handler.
    if (it != inner.end()) it->second = std::move(entry);
    else inner.emplace_back(owner, std::move(entry));
    std::weak_ptr<State> weak = state_;
    return UiActionSubscription([weak, type, owner, id]() {
        auto state = weak.lock();
        if (!state) return;
        auto outer = state->handlers.find(type);
        if (outer == state->handlers.end()) return;
        auto& list = outer->second;
        auto it = std::find_if(list.begin(), list.end(), [owner](const auto& p) { return p.first == owner; });
        // A different id means the owner has subscribed again since. If A got id 1 and then id 2,
        // cancelling the first subscription finds 2 and leaves the newer handler alone.
        if (it == list.end() || it->second.id != id) return;
        list.erase(it);
        if (list.empty()) state->handlers.erase(outer);
    });
}

UiActionSubscription UiActionBus::intercept(UiActionType type, UiActionInterceptor interceptor) {
    const qint64 id = ++state_->counter;
    state_->interceptors[type] = InterceptorEntry{id, std::make_shared<UiActionInterceptor>(std::move(interceptor))};
    std::weak_ptr<State> weak = state_;
    return UiActionSubscription([weak, type, id]() {
        auto state = weak.lock();
        if (!state) return;
        auto it = state->interceptors.find(type);
        // The id check keeps an old subscription from removing an interceptor that replaced its
        // own.
        if (it != state->interceptors.end() && it->second.id == id) state->interceptors.erase(it);
    });
}

// Removes whichever interceptor is current, without an id check; cancelling its subscription later
// finds nothing to remove.
void UiActionBus::removeInterceptor(UiActionType type) { state_->interceptors.erase(type); }

void UiActionBus::emitAction(UiActionType type, const QVariant& data1, const QVariant& data2, const QVariant& data3) {
    // Keep the state alive even if a handler closes or drops the bus.
    auto state = state_;
    if (auto it = state->interceptors.find(type); it != state->interceptors.end()) {
        // The copied pointer keeps the function alive while it runs, even if it removes or
        // replaces itself.
        auto interceptor = it->second.interceptor;
        if (guarded(type, [&] { return (*interceptor)(data1, data2, data3); })) return;
    }
    // Looked up after the interceptor has run, so handlers it added or removed are taken into
    // account.
    auto outer = state->handlers.find(type);
    if (outer == state->handlers.end()) return;
    // Handlers may subscribe or cancel while they run, which would invalidate iteration over the
    // live list. With the snapshot, a handler cancelled by an earlier one still runs in this emit,
    // and one added now waits for the next.
    std::vector<std::shared_ptr<UiActionHandler>> snapshot;
    snapshot.reserve(outer->second.size());
    for (const auto& [owner, entry] : outer->second) snapshot.push_back(entry.handler);
    for (const auto& h : snapshot) guarded(type, [&] { (*h)(data1, data2, data3); });
}

// The state and its counter stay, so the bus accepts new registrations afterwards and their ids
// never match those of older subscriptions.
void UiActionBus::close() {
    state_->handlers.clear();
    state_->interceptors.clear();
}

int UiActionBus::handlerCount(UiActionType type) const {
    auto it = state_->handlers.find(type);
    return it == state_->handlers.end() ? 0 : static_cast<int>(it->second.size());
}

bool UiActionBus::hasInterceptor(UiActionType type) const { return state_->interceptors.count(type) > 0; }

QString commonShowDialogTypeText(CommonShowDialogType type) {
    switch (type) {
        case CommonShowDialogType::confirmUnbind:
            return QStringLiteral("confirmUnbind");
        case CommonShowDialogType::warning:
            return QStringLiteral("warning");
        case CommonShowDialogType::know:
            return QStringLiteral("know");
        case CommonShowDialogType::deleteAccount:
            return QStringLiteral("deleteAccount");
    }
    return {};
}

QString commonDialogLevelText(CommonDialogLevel level) {
    return level == CommonDialogLevel::error ? QStringLiteral("error") : QStringLiteral("warning");
}

namespace {
QString textForm(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    return value.toString();
}
}  // namespace

std::optional<CommonShowDialogType> commonShowDialogTypeFrom(const QVariant& value) {
    const QString text = textForm(value);
    if (text.isEmpty()) return std::nullopt;
    // Searching through the forward mapping keeps both directions consistent. The match is
    // case-sensitive, and a new kind must be added to this list as well to be recognised.
    for (auto t : {CommonShowDialogType::confirmUnbind, CommonShowDialogType::warning, CommonShowDialogType::know,
                   CommonShowDialogType::deleteAccount})
        if (commonShowDialogTypeText(t) == text) return t;
    return std::nullopt;
}

std::optional<CommonDialogLevel> commonDialogLevelFrom(const QVariant& value) {
    const QString text = textForm(value);
    if (text.isEmpty()) return std::nullopt;
    for (auto l : {CommonDialogLevel::error, CommonDialogLevel::warning})
        if (commonDialogLevelText(l) == text) return l;
    return std::nullopt;
}

QVariantMap CommonShowDialogPayload::confirmUnbind(const QString& message) {
    return {{"dialog", "confirmUnbind"}, {"title", "unbind"}, {"message", message}, {"barrierDismissible", false}};
}

QVariantMap CommonShowDialogPayload::warning(const QString& info) {
    // The kind and the level are separate: commonShowDialogTypeFrom reads "dialog" as warning,
    // while commonDialogLevelFrom reads "level" as error.
    return {{"dialog", "warning"},
            {"title", "disableMfaError"},
            {"info", info},
            {"level", "error"},
            {"barrierDismissible", false},
            {"semanticIdentifier", "account.warning.dialog"},
            {"messageSemanticIdentifier", "account.warning.dialog.message"}};
}

}  // namespace doro
