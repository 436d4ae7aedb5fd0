/*
 * Keeps builders by name and runs the one a payload asks for, while publishing the running
 * registry through a static pointer that building() returns.
 */
#include "vexa_components/vexa/core/component_registry.h"

#include "vexa_components/vexa/core/values.h"

#include <QWidget>

namespace vexa {

static const ComponentRegistry* g_building = nullptr;

void ComponentRegistry::registerComponent(const QString& name, ComponentBuilder builder) {
    // Registering a name again swaps its builder but keeps its first position in names().
    if (!builders_.contains(name)) order_.append(name);
    builders_.insert(name, builder);
}

std::unique_ptr<QWidget> ComponentRegistry::build(const PreviewPayload& payload) const {
    const auto it = builders_.constFind(payload.componentName);
    if (it == builders_.constEnd())
        throw UnsupportedError(QStringLiteral("Component \"%1\" is not registered.").arg(payload.componentName));
    // Restores the previous pointer when build() ends, also when the builder throws, so an outer
    // build still finds its own registry after a nested one.
    struct Scope {
        const ComponentRegistry* previous;
        explicit Scope(const ComponentRegistry* r) : previous(g_building) { g_building = r; }
        ~Scope() { g_building = previous; }
    } scope(this);
    return (*it)(payload);
}

const ComponentRegistry* ComponentRegistry::building() { return g_building; }

std::optional<QString> parseSemanticIdentifier(const QVariant& value) {
    if (isNone(value)) return std::nullopt;
    const QString text = textOf(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace vexa
