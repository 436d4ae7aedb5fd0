/*
 * Delivers typed events, filing listeners under their type_index. post() copies the current list
 * for the type and queues one call that walks the copy on a later event-loop turn. Shared
 * ownership keeps the copied listeners valid until then, and the alive flag they share with
 * add()'s cancel function silences those cancelled in between.
 */
#include "shared/base/app_event_bus.h"

#include <QMetaObject>

namespace doro {

AppEventBus& AppEventBus::instance() {
    static AppEventBus* bus = new AppEventBus;  // lives for the process
    return *bus;
}

kit::Subscription AppEventBus::add(std::type_index type, std::function<void(const void*)> fn) {
    auto listener = std::make_shared<Listener>(Listener{std::move(fn), true});
    listeners_[type].push_back(listener);
    std::weak_ptr<Listener> weak = listener;
    return kit::Subscription([this, type, weak]() {
        auto l = weak.lock();
        if (!l) return;
        // Erasing alone is not enough: a delivery already queued holds its own copy of the list.
        l->alive = false;
        std::erase(listeners_[type], l);
    });
}

void AppEventBus::post(std::type_index type, std::shared_ptr<const void> event) {
    auto it = listeners_.find(type);
    if (it == listeners_.end() || it->second.empty()) return;
    // Those subscribed now hear it later, unless they cancel first.
    auto receivers = it->second;
    QMetaObject::invokeMethod(
        this,
        [receivers = std::move(receivers), event = std::move(event)]() {
            for (const auto& l : receivers)
                if (l->alive) l->fn(event.get());
        },
        Qt::QueuedConnection);
}

}  // namespace doro
