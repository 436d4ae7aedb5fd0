/*
 * Runs a stack of named pages, with entries_ as the record of what is open and the QStackedWidget
 * as its display. Opening a page starts with make(), which builds and mounts it before entries_
 * changes, so a failed route leaves the current page in place. The new top is then shown before
 * old pages go through drop(), and previous_ is set before observers and then routeChanged hear of
 * the change.
 */
#include "navigator.h"

#include "error_hook.h"

#include "log.h"
#include "mountable.h"

#include <QStackedWidget>

#include <optional>

namespace kit {
namespace {
QPointer<Navigator> g_root;
const QString kNavigatorTag = QStringLiteral("navigator");
}  // namespace

Navigator::Navigator(QStackedWidget* stack, QObject* parent) : QObject(parent), stack_(stack) {}

Navigator::~Navigator() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) drop(*it);
    if (g_root == this) g_root = nullptr;
}

Navigator* Navigator::root() { return g_root; }
void Navigator::setRoot(Navigator* navigator) { g_root = navigator; }

void Navigator::setRoutes(QList<RoutePage> routes) { routes_ = std::move(routes); }

// Returns a pointer into routes_, so it must not be kept across setRoutes(). When two routes share
// a name, the first one wins.
const RoutePage* Navigator::route(const QString& name) const {
    for (const RoutePage& r : routes_)
        if (r.name == name) return &r;
    return nullptr;
}

bool Navigator::hasRoute(const QString& name) const { return route(name) != nullptr; }

Transition Navigator::transitionOf(const QString& name) const {
    const RoutePage* r = route(name);
    return r ? r->transition : Transition::Default;
}

void Navigator::addObserver(RouteObserver* observer) {
    if (observer && !observers_.contains(observer)) observers_.append(observer);
}
void Navigator::removeObserver(RouteObserver* observer) { observers_.removeAll(observer); }

// Fills `out` and leaves entries_ to the caller, so currentRoute() still names the old page while
// the new one mounts. A missing factory, an exception or a null page gives false.
bool Navigator::make(const QString& name, const QVariant& arguments, Entry& out) {
    const RoutePage* r = route(name);
    if (!r || !r->page) {
        log(LogLevel::Warning, kNavigatorTag, QStringLiteral("Unknown route ") + name);
        return false;
    }
    QWidget* page = nullptr;
    try {
        page = r->page(arguments);
    } catch (const std::exception& e) {
        reportError({QStringLiteral("route ") + name, QString::fromUtf8(e.what()), {}});
    } catch (...) {
        reportError({QStringLiteral("route ") + name, QStringLiteral("unknown exception"), {}});
    }
    if (!page) {
        log(LogLevel::Warning, kNavigatorTag, QStringLiteral("Route ") + name + QStringLiteral(" made no page"));
        return false;
    }
    page->setProperty("kitRouteName", name);
    QWidget* shown = wrapper_ ? wrapper_(page) : page;
    // A wrapper that returns null falls back to the bare page.
    if (!shown) shown = page;
    out.info = RouteInfo{name, arguments};
    out.page = page;
    out.shown = shown;
    if (stack_) stack_->addWidget(shown);
    mount(page);
    return true;
}

void Navigator::show(const Entry& e) {
    if (stack_ && e.shown) stack_->setCurrentWidget(e.shown);
}

// Disposes the views while they are still whole, then takes the widget out of the stack.
// deleteLater() lets a page cause its own removal from one of its handlers.
void Navigator::drop(Entry& e) {
    disposeTree(e.shown ? e.shown.data() : e.page.data());
    if (e.shown) {
        if (stack_) stack_->removeWidget(e.shown);
        e.shown->hide();
        e.shown->deleteLater();
    }
}

QWidget* Navigator::push(const QString& name, const QVariant& arguments) {
    Entry e;
    if (!make(name, arguments, e)) return nullptr;
    const QString before = currentRoute();
    std::optional<RouteInfo> prev;
    // Copied by value, because append() may move the list's items and leave a pointer to the old
    // top dangling.
    if (!entries_.isEmpty()) prev = entries_.last().info;
    entries_.append(e);
    show(e);
    previous_ = before;
    for (RouteObserver* o : observers_) o->didPush(e.info, prev ? &*prev : nullptr);
    emit routeChanged(name, previous_);
    return e.page;
}

// With A, B open, going to C shows C, then drops B and A in that order with a didRemove for each,
// and ends with didPush for C and B as the previous route.
QWidget* Navigator::offAll(const QString& name, const QVariant& arguments) {
    Entry e;
    if (!make(name, arguments, e)) return nullptr;
    const QString before = currentRoute();
    QList<Entry> old = std::move(entries_);
    entries_.clear();
    entries_.append(e);
    show(e);
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        drop(*it);
        for (RouteObserver* o : observers_) o->didRemove(it->info, nullptr);
    }
    previous_ = before;
    for (RouteObserver* o : observers_) o->didPush(e.info, nullptr);
    emit routeChanged(name, previous_);
    return e.page;
}

// On an empty stack this is a plain push. With A, B open and C as the new page, observers get
// didRemove(B, A) and then didPush(C, A); if B was alone, the second argument is null.
QWidget* Navigator::replace(const QString& name, const QVariant& arguments) {
    if (entries_.isEmpty()) return push(name, arguments);
    Entry e;
    if (!make(name, arguments, e)) return nullptr;
    const QString before = currentRoute();
    Entry old = entries_.takeLast();
    entries_.append(e);
    show(e);
    drop(old);
    previous_ = before;
    const RouteInfo* below = entries_.size() > 1 ? &entries_[entries_.size() - 2].info : nullptr;
    for (RouteObserver* o : observers_) o->didRemove(old.info, below);
    for (RouteObserver* o : observers_) o->didPush(e.info, below);
    emit routeChanged(name, previous_);
    return e.page;
}

bool Navigator::back() {
    if (entries_.size() < 2) return false;
    // Asked before anything changes, so a refusal leaves the stack as it was. The cast is made on
    // the factory's page, so a PopGuard on the wrapper has no effect.
    if (const auto* guard = dynamic_cast<const PopGuard*>(entries_.last().page.data()); guard && !guard->canPop())
        return false;
    const QString before = currentRoute();
    Entry top = entries_.takeLast();
    show(entries_.last());
    drop(top);
    previous_ = before;
    for (RouteObserver* o : observers_) o->didPop(top.info, &entries_.last().info);
    emit routeChanged(currentRoute(), previous_);
    return true;
}

QStringList Navigator::routeNames() const {
    QStringList names;
    for (const Entry& e : entries_) names << e.info.name;
    return names;
}

QString Navigator::currentRoute() const { return entries_.isEmpty() ? QString() : entries_.last().info.name; }
// The route that was on top before the last change, which need not be the one below: after going
// back from B to A, it is B.
QString Navigator::previousRoute() const { return previous_; }
QVariant Navigator::currentArguments() const {
    return entries_.isEmpty() ? QVariant() : entries_.last().info.arguments;
}
QWidget* Navigator::currentPage() const { return entries_.isEmpty() ? nullptr : entries_.last().page.data(); }

}  // namespace kit
