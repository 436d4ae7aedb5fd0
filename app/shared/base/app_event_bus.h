#pragma once

#include "kit/subscription.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace doro {

// App-wide events (no fields; one kind each).
struct ConnectionUnhealthyEvent {};
struct ConnectionHealthyEvent {};
struct LoginInitConfigRequestedEvent {};
struct ConfigManagerExitedEvent {};

// One broadcast bus of typed events. A listener hears the events of its type that are fired while
// it is subscribed, on a later event-loop turn (never inside fire()), in the order fired.
//
//   subs += AppEventBus::instance().on<ConnectionHealthyEvent>([](const auto&) { ... });
//   AppEventBus::instance().fire(ConnectionHealthyEvent{});
class AppEventBus : public QObject {
    Q_OBJECT
public:
    static AppEventBus& instance();

    template <class T>
    [[nodiscard]] kit::Subscription on(std::function<void(const T&)> listener) {
        return add(typeid(T),
                   [listener = std::move(listener)](const void* event) { listener(*static_cast<const T*>(event)); });
    }

    template <class T>
    void fire(const T& event) {
        post(typeid(T), std::make_shared<T>(event));
    }

private:
    AppEventBus() = default;
    struct Listener {
        std::function<void(const void*)> fn;
        bool alive = true;
    };
    kit::Subscription add(std::type_index type, std::function<void(const void*)> fn);
    void post(std::type_index type, std::shared_ptr<const void> event);

    std::map<std::type_index, std::vector<std::shared_ptr<Listener>>> listeners_;
};

}  // namespace doro
