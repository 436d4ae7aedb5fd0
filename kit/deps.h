#pragma once

#include "type_name.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace kit {

// Start and close hooks of a registered object: onInit() runs when the object enters the
// registry (at put, or at the first find of a lazy entry), onClose() when it is removed.
class Lifecycle {
public:
    virtual ~Lifecycle() = default;
    virtual void onInit() {}
    virtual void onClose() {}
};

// A lookup of something that is not registered, or an attempt to replace a permanent entry.
class DepsError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A set of registrations whose one operation fills the registry.
class Bindings {
public:
    virtual ~Bindings() = default;
    virtual void dependencies() = 0;
};

// The process-wide dependency registry, keyed by type and tag (the empty tag is the default).
//
//   Deps::instance().put(std::make_shared<UserModel>(), {}, /*permanent=*/true);
//   Deps::instance().put<VpnService>(std::make_shared<WindowsVpnService>());  // under an interface
//   Deps::instance().lazyPut<LoginService>([] { return std::make_shared<LoginService>(); });
//   auto* users = Deps::instance().find<UserModel>();     // throws DepsError when missing
//   auto* maybe = Deps::instance().tryFind<UserModel>();  // nullptr when missing
//   Deps::instance().remove<Foo>(tag);                    // runs onClose()
//
// The registry owns what it holds (a QObject handed over must have no Qt parent). A removed object is released on the
// next event-loop turn, so that removing a controller from inside one of its own callbacks is safe; it can no longer be
// found from the moment it is removed.
class Deps {
public:
    static Deps& instance();

    Deps() = default;
    Deps(const Deps&) = delete;
    Deps& operator=(const Deps&) = delete;
    ~Deps();

    // Registers `object` under T and `tag` and runs its start hook at once. An earlier,
    // non-permanent entry under the same key is removed first (with its close hook); replacing a
    // permanent entry throws DepsError.
    template <class T>
    T* put(std::shared_ptr<T> object, const QString& tag = {}, bool permanent = false) {
        T* raw = object.get();
        Entry e;
        e.object = std::shared_ptr<void>(object, raw);
        e.hooks = hooksOf(raw);
        e.permanent = permanent;
        e.typeName = typeName<T>();
        insert(Key{typeid(T), tag}, std::move(e), true);
        return raw;
    }

    // Registers a factory under T and `tag`; the object is made (and started) at its first find.
    template <class T>
    void lazyPut(std::function<std::shared_ptr<T>()> factory, const QString& tag = {}, bool permanent = false) {
        Entry e;
        e.factory = [factory = std::move(factory)](Lifecycle*& hooks) -> std::shared_ptr<void> {
            std::shared_ptr<T> made = factory();
            if (!made) throw DepsError("lazy factory of " + typeName<T>().toStdString() + " returned nothing");
            hooks = hooksOf(made.get());
            return std::shared_ptr<void>(made, made.get());
        };
        e.permanent = permanent;
        e.typeName = typeName<T>();
        insert(Key{typeid(T), tag}, std::move(e), false);
    }

    // The object under T and `tag`; makes a lazy one. Throws DepsError when nothing is registered.
    template <class T>
    T* find(const QString& tag = {}) {
        T* found = tryFind<T>(tag);
        if (!found)
            throw DepsError("\"" + typeName<T>().toStdString() + "\"" +
                            (tag.isEmpty() ? "" : " with tag \"" + tag.toStdString() + "\"") + " is not registered");
        return found;
    }

    template <class T>
    T* tryFind(const QString& tag = {}) {
        return static_cast<T*>(resolve(Key{typeid(T), tag}));
    }

    // True when T and `tag` has an entry (made or lazy).
    template <class T>
    bool isRegistered(const QString& tag = {}) const {
        return entries_.count(Key{typeid(T), tag}) > 0;
    }
    // The names of those of T... that have no entry under the default tag, in the order given.
    template <class... T>
    QStringList missing() const {
        QStringList names;
        ((isRegistered<T>() ? void() : names.append(typeName<T>())), ...);
        return names;
    }
    // True when T and `tag` has an object already made (a lazy entry not yet found is not).
    template <class T>
    bool isPrepared(const QString& tag = {}) const {
        auto it = entries_.find(Key{typeid(T), tag});
        return it != entries_.end() && it->second.object;
    }

    // Removes the entry, running the object's close hook when it was made. A permanent entry is
    // kept unless `force`. Returns whether an entry was removed.
    template <class T>
    bool remove(const QString& tag = {}, bool force = false) {
        return removeKey(Key{typeid(T), tag}, force);
    }

    // Removes everything (close hooks in reverse order of registration); for tests and shutdown.
    void reset();
    int size() const { return static_cast<int>(entries_.size()); }

private:
    struct Key {
        std::type_index type;
        QString tag;
        bool operator<(const Key& o) const { return type != o.type ? type < o.type : tag < o.tag; }
    };
    struct Entry {
        std::shared_ptr<void> object;
        Lifecycle* hooks = nullptr;
        std::function<std::shared_ptr<void>(Lifecycle*&)> factory;
        bool permanent = false;
        qint64 order = 0;
        QString typeName;
    };

    template <class T>
    static Lifecycle* hooksOf(T* object) {
        if constexpr (std::is_base_of_v<Lifecycle, T>) return static_cast<Lifecycle*>(object);
        else if constexpr (std::is_polymorphic_v<T>) return dynamic_cast<Lifecycle*>(object);
        else return nullptr;
    }

    void insert(Key key, Entry entry, bool start);
    void* resolve(const Key& key);
    bool removeKey(const Key& key, bool force);
    static void release(std::shared_ptr<void> object);

    std::map<Key, Entry> entries_;
    qint64 nextOrder_ = 0;
};

}  // namespace kit
