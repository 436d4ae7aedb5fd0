/*
 * Holds shared objects in a map, where insert() stores an entry, resolve() looks it up and makes a
 * lazy object on first use, and removeKey() and reset() take entries out. Hooks and factories may
 * call back into the registry, so an object is stored before its onInit() runs and its entry is
 * erased before its onClose(). A removed object ends in release(), which hands the registry's
 * reference to the application's event loop.
 */
#include "deps.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace kit {

Deps& Deps::instance() {
    static Deps deps;
    return deps;
}

Deps::~Deps() {
    // At process exit objects are dropped without hooks: the event loop is gone.
    entries_.clear();
}

void Deps::insert(Key key, Entry entry, bool start) {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        if (it->second.permanent)
            throw DepsError("\"" + it->second.typeName.toStdString() +
                            "\" is registered permanently and cannot be replaced");
        removeKey(key, false);
    }
    // A replacement gets a new number and counts as the newest: with A at 0 and B at 1,
    // registering A again gives it 2, and reset() then closes A before B.
    entry.order = nextOrder_++;
    Lifecycle* hooks = entry.hooks;
    entries_.emplace(key, std::move(entry));
    if (start && hooks) hooks->onInit();
}

void* Deps::resolve(const Key& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    if (!it->second.object) {
        // A lazy entry: the factory may itself look things up (and change the map), so re-find after.
        auto factory = it->second.factory;
        Lifecycle* hooks = nullptr;
        std::shared_ptr<void> made = factory(hooks);
        it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        if (it->second.object) {
            release(std::move(made));  // made twice by a reentrant factory: keep the first
            return it->second.object.get();
        }
        it->second.object = made;
        it->second.hooks = hooks;
        if (hooks) hooks->onInit();
        // onInit() may have removed this very entry, so the iterator from before the call can't be
        // trusted.
        it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
    }
    return it->second.object.get();
}

bool Deps::removeKey(const Key& key, bool force) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    if (it->second.permanent && !force) return false;
    Entry entry = std::move(it->second);
    entries_.erase(it);
    if (entry.object && entry.hooks) entry.hooks->onClose();
    release(std::move(entry.object));
    return true;
}

void Deps::reset() {
    // The keys are copied first because removeKey() erases from the map.
    std::vector<std::pair<qint64, Key>> order;
    for (const auto& [key, entry] : entries_) order.emplace_back(entry.order, key);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [o, key] : order) removeKey(key, true);
}

void Deps::release(std::shared_ptr<void> object) {
    if (!object) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // dropped here
    QMetaObject::invokeMethod(
        app, [held = std::move(object)]() mutable { held.reset(); }, Qt::QueuedConnection);
}

}  // namespace kit
