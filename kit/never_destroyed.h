#pragma once

#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

namespace kit {

// A value built in place and never destroyed. Its own destructor is trivial, so a static of this
// type registers nothing to run at exit: code that runs after main returns (a late static's
// destructor, a pool thread still finishing a log write) still finds the value whole. Meant for
// process-wide statics of the logging path; the memory is the process's until it ends.
//
//   static const kit::NeverDestroyed<QRegularExpression> rx(QStringLiteral("\\s+"));
//   text.replace(*rx, " ");
template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    requires std::constructible_from<T, Args...> NeverDestroyed(
        Args&&... args) {  // NOLINT: implicit, so `static NeverDestroyed<T> x = makeT();`
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
    T& operator*() { return get(); }
    const T& operator*() const { return get(); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kit
