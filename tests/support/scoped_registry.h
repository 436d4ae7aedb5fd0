#pragma once

#include "kit/deps.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dorotest {

// What a test puts into the process-wide registries, taken out again when the scope ends: the
// kit::Deps entries it registered and the global instances it set (T::setInstance), last first,
// so that each test leaves kit::Deps and the globals as it found them.
class ScopedRegistry {
public:
    ScopedRegistry() = default;
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;
    ~ScopedRegistry() { restore(); }

    // Registers `object` under T and `tag` until the scope ends.
    template <class T>
    T* put(std::shared_ptr<T> object, const QString& tag = {}) {
        T* raw = kit::Deps::instance().put<T>(std::move(object), tag);
        undo_.push_back([tag] { kit::Deps::instance().remove<T>(tag); });
        return raw;
    }
    // Registers an object the test owns (the registry does not delete it).
    template <class T>
    T* putUnowned(T* object, const QString& tag = {}) {
        return put<T>(std::shared_ptr<T>(object, [](T*) {}), tag);
    }

    // Makes `object` the process-wide T until the scope ends, then sets none again.
    template <class T>
    void setInstance(T* object) {
        T::setInstance(object);
        undo_.push_back([] { T::setInstance(nullptr); });
    }

    // Runs `undo` when the scope ends, in the same last-first order as the entries above.
    void onRestore(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

    // Takes everything out now, last first; the scope's end then has nothing left to do.
    void restore() {
        while (!undo_.empty()) {
            auto undo = std::move(undo_.back());
            undo_.pop_back();
            undo();
        }
    }

private:
    std::vector<std::function<void()>> undo_;
};

}  // namespace dorotest
