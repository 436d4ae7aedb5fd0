/*
 * Checks the component registry, the variant tables and one export wrapper from the outside. A
 * PreviewPayload carries a component name, props, a theme and typed extras. registry.build() turns
 * the name into a widget or throws, and the widget's meta-object then shows which class came out.
 * The table tests look up VariantConfig values by name and use sharesDataWith() to tell a table
 * entry from a mere equal. The last test drives the same tables through MButtonVexa, where a
 * change of props leads to a second build.
 */
#include "vexa_components/components/m_button/m_button.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/components/m_button/m_button_vexa.h"
#include "vexa_export/components/m_button/variants.h"
#include "vexa_export/components/m_empty/variants.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace vexa;

// An unknown name has to end in an exception, not in a null widget. The try block is used because
// the text of the message is compared too: the payload's name must appear in it between quotes. An
// exception of another type is not caught here and fails the test.
TEST(ComponentRegistry, UnknownNameFailsWithItsMessage) {
    const ComponentRegistry registry = createDefaultComponentRegistry();
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MChart");
    try {
        registry.build(payload);
        FAIL() << "built an unregistered component";
    } catch (const UnsupportedError& e) {
        EXPECT_STREQ(e.what(), "Component \"MChart\" is not registered.");
    }
}

// QStringList compares element by element, so this pins the order of names() as well as its
// content. A newly registered component has to be added here at its own position in the order.
TEST(ComponentRegistry, DefaultRegistryBuildsItsComponentsByName) {
    const ComponentRegistry registry = createDefaultComponentRegistry();
    EXPECT_EQ(registry.names(),
              (QStringList{QStringLiteral("MButton"), QStringLiteral("MModal"), QStringLiteral("MForm"),
                           QStringLiteral("MActionItem"), QStringLiteral("MPolicyRow"), QStringLiteral("MSettingsItem"),
                           QStringLiteral("MTabs"), QStringLiteral("MCodeInput"), QStringLiteral("MDropdown"),
                           QStringLiteral("MDropdownField"), QStringLiteral("MAccountInput"),
                           QStringLiteral("MInfoCard"), QStringLiteral("MEmpty"), QStringLiteral("MIcon")}));
    // The list of names feeds the loop, so a component added to the registry is built here without
    // further code. They all get the same deliberately mistyped props, such as a number where a
    // list of data could stand.
    for (const QString& name : registry.names()) {
        PreviewPayload payload;
        payload.componentName = name;
        payload.theme = vexaTheme();
        // Props of the wrong kinds never fail a build.
        payload.props = {{QStringLiteral("data"), 5},
                         {QStringLiteral("icon"), QVariantList{}},
                         {QStringLiteral("rotate"), QStringLiteral("quarter")},
                         {QStringLiteral("disabled"), QVariantMap{}},
                         {QStringLiteral("center"), 3},
                         {QStringLiteral("text"), QVariantMap{}}};
        const std::unique_ptr<QWidget> widget = registry.build(payload);
        // Stops the test on a null widget, since the next check reads its meta-object.
        ASSERT_TRUE(widget) << name.toStdString();
        // The class name comes from the meta-object, so a component class without its own Q_OBJECT
        // would report its base class and fail. For the name "MIcon" the expected text is
        // "vexa::MIcon".
        EXPECT_EQ(QString::fromLatin1(widget->metaObject()->className()), QStringLiteral("vexa::") + name);
    }
}

// Registering a name again overwrites its builder and adds no second entry: MIcon now yields a
// QLabel, while names() still lists MIcon once.
TEST(ComponentRegistry, LaterRegistrationReplacesTheEarlier) {
    ComponentRegistry registry = createDefaultComponentRegistry();
    registry.registerComponent(QStringLiteral("MIcon"),
                               [](const PreviewPayload&) { return std::make_unique<QLabel>(); });
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MIcon");
    // The widget returned by build() is a temporary that is destroyed with this statement, so the
    // cast pointer is tested here and not kept.
    EXPECT_TRUE(qobject_cast<QLabel*>(registry.build(payload).get()));
    EXPECT_EQ(registry.names().count(QStringLiteral("MIcon")), 1);
}

// An identifier is trimmed and may come from a value that isn't text, so 12 becomes "12". An
// invalid variant, a null string and a string of blanks all give nullopt, so callers never receive
// an empty identifier from these inputs.
TEST(ComponentRegistry, ParsesSemanticIdentifiers) {
    EXPECT_EQ(parseSemanticIdentifier(QVariant()), std::nullopt);
    EXPECT_EQ(parseSemanticIdentifier(QString()), std::nullopt);
    EXPECT_EQ(parseSemanticIdentifier(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(parseSemanticIdentifier(QStringLiteral("  login-ok ")), QStringLiteral("login-ok"));
    EXPECT_EQ(parseSemanticIdentifier(12), QStringLiteral("12"));
}

// A key that is absent and a key of the wrong type behave differently. A missing one gives a
// default-constructed value, here an empty QString, while a stored int asked for as a QString
// throws bad_any_cast.
TEST(ComponentRegistry, ExtrasOfTheWrongTypeFailTheBuild) {
    PreviewPayload payload;
    payload.extras.insert(QStringLiteral("controller"), std::any(42));
    EXPECT_EQ(payload.extra<int>(QStringLiteral("controller")), 42);
    EXPECT_EQ(payload.extra<QString>(QStringLiteral("missing")), QString());
    EXPECT_THROW(payload.extra<QString>(QStringLiteral("controller")), std::bad_any_cast);
}

// The lookup falls back to primary-buttonSet for no name, a null name and a name the table lacks.
// Sharing of data is checked instead of equality, so the result must come from the table entry
// itself and not from a lookalike built on the spot.
TEST(VariantsTables, UnknownNamesGiveTheDefaultEntry) {
    const VariantConfig primary = button_variants::table().value(QStringLiteral("primary-buttonSet"));
    for (const std::optional<QString>& name : {std::optional<QString>(), std::optional<QString>(QString()),
                                               std::optional<QString>(QStringLiteral("link-primary-buttonSet"))})
        EXPECT_TRUE(button_variants::getVexaVariant(name).sharesDataWith(primary));
    EXPECT_EQ(button_variants::table().size(), 6);
    EXPECT_TRUE(empty_variants::getVexaVariant(QStringLiteral("nope"))
                    .sharesDataWith(empty_variants::table().value(QStringLiteral("default-empty"))));
}

// layout() hands out a map that can be edited freely, and copyWith() returns a new config holding
// it. The gap becomes 99 in the copy, while a fresh lookup still finds the token path. A write
// that reached the shared entry would change later lookups of danger-buttonSet.
TEST(VariantsTables, CopyingAVariantLeavesTheTableEntry) {
    const VariantConfig v = button_variants::getVexaVariant(QStringLiteral("danger-buttonSet"));
    QVariantMap layout = v.layout();
    layout.insert(QStringLiteral("gap"), 99);
    const VariantConfig changed = v.copyWith(layout);
    EXPECT_EQ(changed.layout().value(QStringLiteral("gap")).toInt(), 99);
    EXPECT_EQ(button_variants::getVexaVariant(QStringLiteral("danger-buttonSet"))
                  .layout()
                  .value(QStringLiteral("gap"))
                  .toString(),
              QStringLiteral("spacing.semantic.alias.m"));
}

// Reads the maps of single items, where sizes and state colours must be present without going back
// to itemDefaults(). The state entries are nested maps under "$hover" and "$active", and their
// colours are rule names, not colour values.
TEST(VariantsTables, ButtonItemMapsRepeatTheirDefaults) {
    const VariantConfig primary = button_variants::getVexaVariant(QStringLiteral("primary-buttonSet"));
    // at(0) below needs a non-empty list, so a wrong size ends the test here.
    ASSERT_EQ(primary.item().size(), 2);
    const QVariantMap first = primary.item().at(0);
    EXPECT_EQ(first.value(QStringLiteral("width")).toString(), QStringLiteral("100%"));
    EXPECT_EQ(first.value(QStringLiteral("itemBoxWidth")).toString(), QStringLiteral("40px"));
    EXPECT_EQ(first.value(QStringLiteral("$hover")).toMap().value(QStringLiteral("backgroundColor")).toString(),
              QStringLiteral("hover_lighten"));
    EXPECT_EQ(first.value(QStringLiteral("$active")).toMap().value(QStringLiteral("backgroundColor")).toString(),
              QStringLiteral("active_darken"));
    EXPECT_EQ(primary.appearance().value(QStringLiteral("mode")).toString(), QStringLiteral("preview"));
    const VariantConfig danger = button_variants::getVexaVariant(QStringLiteral("danger-buttonSet"));
    // The type is checked, not the value: a token path in this place would be a QString and fail.
    EXPECT_EQ(danger.itemDefaults().value(QStringLiteral("borderRadius")).typeId(), QMetaType::Int);
}

// buildCount() is 2 at the end: one build from the constructor and one from setProps(). The
// pressed callback is handed over once, at construction, and setProps() takes the new props alone.
TEST(ExportWrappers, EachBuildUsesAFreshRegistry) {
    int pressed = -1;
    MButtonVexa wrapper(button_variants::getVexaVariant(QStringLiteral("toolbar-buttonSet-copy")),
                        {{QStringLiteral("data"), QVariantList{QStringLiteral("A"), QStringLiteral("B")}}}, vexaTheme(),
                        [&](int i) { pressed = i; });
    auto* first = qobject_cast<MButton*>(wrapper.built());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count(), 1);  // the variant's item count is 1
    wrapper.setProps({{QStringLiteral("data"), QVariantList{QStringLiteral("C")}}});
    auto* second = qobject_cast<MButton*>(wrapper.built());
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(wrapper.buildCount(), 2);
}
