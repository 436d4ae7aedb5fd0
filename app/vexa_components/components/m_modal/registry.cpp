/*
 * Registers a builder that turns a preview payload into an MModal. Properties, callbacks, extras
 * and theme are gathered into MModalInputs, the style variant is converted separately, and both go
 * to the modal's constructor. Footer widgets come either ready-made from the extras or are built
 * from descriptions in the properties through the registry that is currently building. They travel
 * as raw pointers until the modal becomes their parent.
 */
#include "vexa_components/components/m_modal/registry.h"

#include "vexa_components/components/m_modal/m_modal.h"
#include "vexa_components/components/m_modal/variant.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/values.h"

#include <QVariantList>

namespace vexa {
namespace {

// The footer's component descriptions built through `registry`; unnamed or unknown ones skipped.
QList<QWidget*> buildFooterDescriptions(const ComponentRegistry* registry, const QVariant& footer,
                                        const QVariantMap& theme) {
    QList<QWidget*> out;
    // An empty result is not an error: the modal then falls back to buttons made from the footer
    // labels.
    if (!registry || !isList(footer)) return out;
    const QVariantList entries = footer.toList();
    if (entries.isEmpty()) return out;
    // All or nothing: a single entry that is not a component-instance map rejects the whole list
    // before anything is built, so no widgets have to be cleaned up.
    for (const QVariant& e : entries)
        if (!isMap(e) || textOf(asJsonMap(e).value(QStringLiteral("__kind"))) != QLatin1String("component-instance"))
            return out;
    for (const QVariant& e : entries) {
        const QVariantMap m = asJsonMap(e);
        const QVariant name = m.value(QStringLiteral("componentName"));
        // By contrast, an entry of the right kind with a missing or unregistered name is dropped
        // alone and the rest are kept.
        if (isNone(name) || !registry->contains(textOf(name))) continue;
        PreviewPayload p;
        p.componentName = textOf(name);
        const QVariant variantId = m.value(QStringLiteral("selectedVariantId"));
        if (!isNone(variantId)) p.selectedVariantId = textOf(variantId);
        p.props = asJsonMap(m.value(QStringLiteral("props")));
        p.styleVariant = VariantConfig::fromJson(asJsonMap(m.value(QStringLiteral("styleVariant"))));
        // Footer components get the modal's theme, so both resolve tokens from the same map.
        p.theme = theme;
        // Ownership leaves the smart pointer here. The caller must pass the list to an MModal,
        // whose constructor adopts the widgets.
        out.append(registry->build(p).release());
    }
    return out;
}

}  // namespace

void registerMModal(ComponentRegistry& registry) {
    // The lambda captures nothing. It asks ComponentRegistry::building() when it runs instead of
    // holding on to the registry reference, which may be gone by then.
    registry.registerComponent(QStringLiteral("MModal"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
        MModalInputs in;
        const auto given = p.extras.constFind(QStringLiteral("footerChildren"));
        // A supplied list wins even when it is empty, and the descriptions are then ignored. The
        // entry must hold exactly QList<QWidget*>, since any_cast throws std::bad_any_cast for
        // another type.
        if (given != p.extras.constEnd() && given->has_value())
            in.footerChildren = std::any_cast<QList<QWidget*>>(*given);
        else
            in.footerChildren = buildFooterDescriptions(ComponentRegistry::building(),
                                                        p.props.value(QStringLiteral("footer")), p.theme);
        const auto variant = MModalVariantConfig::fromVariantConfig(p.styleVariant);
        const QVariantMap& props = p.props;
        in.title = parseModalTitle(props);
        const QVariant icon = props.value(QStringLiteral("iconAsset"));
        // Left unset when absent, so that the modal can fall back to the icon of its variant.
        if (!isNone(icon)) in.iconAsset = textOf(icon);
        in.body = parseModalBody(props);
        in.footerLabels = parseModalFooterLabels(props);
        // The keys are passed alongside the labels and reach the button set only when there are no
        // footer widgets.
        in.footerKeys = parseModalShowButton(props);
        in.bodyChild = p.extra<QWidget*>(QStringLiteral("bodyChild"));
        in.open = modalFlagUnlessFalse(props.value(QStringLiteral("open")));
        in.centered = modalFlagUnlessFalse(props.value(QStringLiteral("centered")));
        in.showTitle = modalFlagUnlessFalse(props.value(QStringLiteral("showTitle")));
        in.showFooter = modalFlagUnlessFalse(props.value(QStringLiteral("showFooter")));
        in.scrollable = modalFlagOnlyTrue(props.value(QStringLiteral("scrollable")));
        in.keyboardAvoiding = modalFlagOnlyTrue(props.value(QStringLiteral("keyboardAvoiding")));
        in.confirmLoading = modalFlagOnlyTrue(props.value(QStringLiteral("confirmLoading")));
        in.theme = p.theme;
        in.onOk = p.callbacks.confirm;
        in.onCancel = p.callbacks.cancel;
        in.titleIcon = p.extra<QWidget*>(QStringLiteral("titleIcon"));
        in.titleSemanticIdentifier = parseSemanticIdentifier(props.value(QStringLiteral("titleSemanticIdentifier")));
        in.bodySemanticIdentifier = parseSemanticIdentifier(props.value(QStringLiteral("bodySemanticIdentifier")));
        // Built without a parent; the returned smart pointer owns it. The inputs are moved, so
        // nothing may read them after this.
        return std::make_unique<MModal>(variant, std::move(in));
    });
}

}  // namespace vexa
