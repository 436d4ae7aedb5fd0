/*
 * Puts a typed front on type-erased storage: the templates turn T into a type_index and a name,
 * and the private functions work on void pointers. Controllers are not owned here, so each must be
 * unregistered before it is destroyed.
 */
#pragma once

#include "kit/type_name.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace doro {

class BaseController;

// Knows every live page controller: findLast<T>() answers the most recently registered live
// controller of T. Pages register in initState and unregister in dispose.
class ControllerRegistry {
public:
    static ControllerRegistry& instance();

    template <class T>
    void registerController(T* controller, const QString& tag) {
        add(typeid(T), kit::typeName<T>(), controller, tag);
    }
    // T has to be the type used at registration, since its name is part of the key.
    template <class T>
    void unregisterController(const QString& tag) {
        remove(kit::typeName<T>(), tag);
    }
    template <class T>
    T* findLast() const {
        // The cast is valid because the pointer was stored from a T* under this same typeid.
        // Lookup is by exact type: a controller registered as a derived class is not found through
        // its base.
        return static_cast<T*>(last(typeid(T)));
    }
    template <class T>
    int liveCount() const {
        // A type whose controllers have all gone keeps an empty list, which also counts as 0.
        auto it = types_.find(typeid(T));
        return it == types_.end() ? 0 : static_cast<int>(it->second.entries.size());
    }

private:
    ControllerRegistry() = default;
    struct Entry {
        void* controller;
        std::type_index type;
    };
    struct TypeMeta {
        std::vector<std::shared_ptr<Entry>> entries;
        std::shared_ptr<Entry> first;
        std::shared_ptr<Entry> last;
    };
    void add(std::type_index type, const QString& typeName, void* controller, const QString& tag);
    void remove(const QString& typeName, const QString& tag);
    void* last(std::type_index type) const;

    QHash<QString, std::shared_ptr<Entry>> byKey_;
    std::map<std::type_index, TypeMeta> types_;
};

}  // namespace doro
