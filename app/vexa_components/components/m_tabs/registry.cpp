/*
 * Registers the builder that turns a preview payload into an MTabs widget. The builder reads the
 * payload's props through the parseLoginTabs helpers, gathers the results with the theme and
 * callbacks in one MTabsInputs, and hands that over together with the typed variant config.
 */
#include "vexa_components/components/m_tabs/registry.h"

#include "vexa_components/components/m_tabs/m_tabs.h"
#include "vexa_components/components/m_tabs/variant.h"
#include "vexa_components/vexa/core/component_registry.h"

namespace vexa {

void registerMTabs(ComponentRegistry& registry) {
    registry.registerComponent(QStringLiteral("MTabs"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
        // Only a fallback: parseLoginTabs prefers an "itemCount" found in the props.
        const int count = loginTabsDefaultCount(p.styleVariant.itemDefaults());
        MTabsInputs in;
        in.labels = parseLoginTabs(p.props, count, p.styleVariant.item());
        const auto variant = MTabsVariantConfig::fromVariantConfig(p.styleVariant);
        in.tabIdentifiers = parseLoginTabsSemanticIdentifiers(p.props.value(QStringLiteral("tabSemanticIdentifiers")));
        // Needs the labels parsed first, because the index is clamped to their final number: with
        // three labels, an "activeIndex" of 7 becomes 2.
        in.activeIndex = parseLoginTabsActiveIndex(p.props, int(in.labels.size()));
        in.rightPanelIdentifier =
            parseSemanticIdentifier(p.props.value(QStringLiteral("rightPanelSemanticIdentifier")));
        in.rightPanelText = parseLoginTabsRightPanelText(p.props);
        in.rightPanelPrefixText = parseLoginTabsRightPanelPrefixText(p.props);
        in.rightPanelHighlightText = parseLoginTabsRightPanelHighlightText(p.props);
        in.rightComponent = parseLoginTabsRightComponent(p.props);
        in.showArrow = parseLoginTabsShowArrow(p.props);
        in.disabled = parseLoginTabsDisabled(p.props);
        in.theme = p.theme;
        // The tab controller travels with the payload; the bar itself does not use it.
        (void)p.extra<QObject*>(QStringLiteral("tabController"));
        in.onTabChanged = p.callbacks.tab;
        in.onRightPanelTap = p.callbacks.rightPanel;
        return std::make_unique<MTabs>(variant, std::move(in));
    });
}

}  // namespace vexa
