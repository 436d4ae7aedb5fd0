#pragma once

#include "fake_manager.h"

#include <memory>

namespace fake {

// A fresh answer message of type T.
template <class T>
std::shared_ptr<T> message() {
    return std::make_shared<T>();
}

// The first request of a call, as the type its method takes.
template <class T>
const T& request(const FakeManager::Call& c) {
    return static_cast<const T&>(*c.requests.at(0));
}

}  // namespace fake
