/*
 * Keeps every entry in two indexes that have to change together: by type name and tag for removal,
 * and by type in registration order for lookup. Both share one Entry, whose stored type leads
 * remove() from the key to the right list.
 */
#include "shared/base/controller_registry.h"

#include <algorithm>

namespace doro {

ControllerRegistry& ControllerRegistry::instance() {
    static ControllerRegistry registry;
    return registry;
}

void ControllerRegistry::add(std::type_index type, const QString& typeName, void* controller, const QString& tag) {
    auto entry = std::make_shared<Entry>(Entry{controller, type});
    // The pair of type name and tag has to be unique, because inserting an equal key replaces the
    // earlier entry.
    byKey_.insert(typeName + QLatin1Char('_') + tag, entry);
    TypeMeta& meta = types_[type];
    meta.entries.push_back(entry);
    if (!meta.first) meta.first = entry;
    meta.last = entry;
}

void ControllerRegistry::remove(const QString& typeName, const QString& tag) {
    auto entry = byKey_.take(typeName + QLatin1Char('_') + tag);
    if (!entry) return;
    auto it = types_.find(entry->type);
    if (it == types_.end()) return;
    TypeMeta& meta = it->second;
    if (auto pos = std::find(meta.entries.begin(), meta.entries.end(), entry); pos != meta.entries.end())
        meta.entries.erase(pos);
    // With A, B and C registered in that order, removing C makes B the last; removing A then
    // leaves B as both first and last.
    meta.first = meta.entries.empty() ? nullptr : meta.entries.front();
    meta.last = meta.entries.empty() ? nullptr : meta.entries.back();
}

void* ControllerRegistry::last(std::type_index type) const {
    auto it = types_.find(type);
    if (it == types_.end() || !it->second.last) return nullptr;
    return it->second.last->controller;
}

}  // namespace doro
