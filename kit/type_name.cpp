/*
 * Turns a std::type_info into a readable name by demangling it, in full or with the outer type's
 * namespaces cut off.
 */
#include "type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace kit {

QString qualifiedTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

QString shortTypeName(const std::type_info& type) {
    const QString full = qualifiedTypeName(type);
    // Strip namespaces of the outer type only; template arguments keep theirs.
    const qsizetype angle = full.indexOf(QLatin1Char('<'));
    const QString head = angle < 0 ? full : full.left(angle);
    const qsizetype colon = head.lastIndexOf(QStringLiteral("::"));
    // For "kit::Box<kit::Foo>" the head is "kit::Box", so the result is "Box<kit::Foo>".
    return colon < 0 ? full : full.mid(colon + 2);
}

}  // namespace kit
