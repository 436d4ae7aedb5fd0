#pragma once

#include <QString>

#include <typeinfo>

namespace kit {

// The readable name of a type as the compiler spells it, with namespaces ("doro::Foo").
QString qualifiedTypeName(const std::type_info& type);
// The class name alone, without namespaces ("Foo"); used in registry tags and messages.
QString shortTypeName(const std::type_info& type);

template <class T>
QString typeName() {
    return shortTypeName(typeid(T));
}

}  // namespace kit
