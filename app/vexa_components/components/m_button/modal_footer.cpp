/*
 * Builds the button row for the bottom of a modal dialog from labels, keys and two callbacks. The
 * keys are settled first, because the number of buttons, the confirm styling, the loading flags
 * and the choice of callback all follow from them. A button counts as the confirm button only if
 * its key is "ok"; any other key is treated as cancel.
 */
#include "vexa_components/components/m_button/modal_footer.h"

#include "vexa_components/components/m_button/m_button.h"
#include "vexa_components/vexa/core/values.h"

#include <QVariantList>

namespace vexa {

// Gives one key per label, between 1 and 10 in all. Given keys are used by position and extra ones
// are dropped; gaps are filled with "cancel", or "ok" for the last label. Three labels with the
// single key "help" give "help", "cancel", "ok".
QStringList modalFooterKeys(int labelCount, const QStringList& keys) {
    const int count = clampSafe(labelCount, 1, 10);
    QStringList out;
    for (int i = 0; i < count; ++i) {
        if (i < keys.size()) out.append(keys.at(i));
        else out.append(i + 1 == labelCount ? QStringLiteral("ok") : QStringLiteral("cancel"));
    }
    return out;
}

std::unique_ptr<MButton> buildModalFooterButtonSet(const ModalFooterInputs& in) {
    // The list holds at least one key, so even an empty label list produces one button.
    const QStringList keys = modalFooterKeys(int(in.labels.size()), in.keys);
    const int count = int(keys.size());
    const QVariantMap layout{{QStringLiteral("direction"), QStringLiteral("row")},
                             {QStringLiteral("distributionMode"), QStringLiteral("equalFill")},
                             {QStringLiteral("gap"), in.gap},
                             {QStringLiteral("horizontalAlign"), in.horizontalAlign},
                             {QStringLiteral("verticalAlign"), QStringLiteral("center")},
                             {QStringLiteral("horizontalPadding"), 0},
                             {QStringLiteral("paddingTop"), 0},
                             {QStringLiteral("paddingBottom"), 0},
                             {QStringLiteral("maxWidth"), QStringLiteral("100%")},
                             {QStringLiteral("minWidth"), 0},
                             {QStringLiteral("wrap"), QStringLiteral("nowrap")}};
    const QVariantMap appearance{{QStringLiteral("backgroundColor"), QStringLiteral("transparent")},
                                 {QStringLiteral("mode"), QStringLiteral("preview")}};
    // Shared by hover and press, so a button that is not the confirm one looks the same in both
    // states.
    const QVariantMap quiet{{QStringLiteral("backgroundColor"), QStringLiteral("color.semantic.type_bg.default")},
                            {QStringLiteral("borderColor"), QStringLiteral("color.semantic.type_border_color.brand")},
                            {QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.brand")}};
    // The base style for the set. The fixed height of 40 is above the minimum of 32, so 40 is the
    // height that MButtonItem::layoutSize() arrives at.
    const QVariantMap defaults{
        {QStringLiteral("backgroundColor"), QStringLiteral("color.semantic.type_bg.default")},
        {QStringLiteral("borderColor"), QStringLiteral("color.semantic.type_border_color.default")},
        {QStringLiteral("borderWidth"), 1},
        {QStringLiteral("borderRadius"), QStringLiteral("radius.semantic.alias.medium")},
        {QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.default")},
        {QStringLiteral("fontSize"), QStringLiteral("font_size.semantic.type.bodyText")},
        {QStringLiteral("fontWeight"), QStringLiteral("weight.semantic.type.regular")},
        {QStringLiteral("horizontalPadding"), QStringLiteral("spacing.semantic.alias.l")},
        {QStringLiteral("verticalPadding"), QStringLiteral("spacing.semantic.alias.s")},
        {QStringLiteral("textAlign"), QStringLiteral("center")},
        {QStringLiteral("flexWeight"), 1},
        // At least 80 wide, wider when a label needs it ("Cancel" does not fit 80 less the padding).
        {QStringLiteral("itemBoxWidth"), QStringLiteral("auto")},
        {QStringLiteral("itemBoxHeight"), 40},
        {QStringLiteral("btnMinWidth"), 80},
        {QStringLiteral("btnMinHeight"), 32},
        {QStringLiteral("itemCount"), count},
        {QStringLiteral("iconGap"), QStringLiteral("spacing.semantic.alias.s")},
        {QStringLiteral("$hover"), quiet},
        {QStringLiteral("$active"), quiet},
        {QStringLiteral("$disabled"),
         QVariantMap{{QStringLiteral("backgroundColor"), QStringLiteral("disabled_dim")},
                     {QStringLiteral("borderColor"), QStringLiteral("color.semantic.type_border_color.default")},
                     {QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.disabled")}}}};
    // Wraps the name in a map, which sets a rule apart from the plain colour strings used beside
    // it.
    auto rule = [](const char* name) { return QVariantMap{{QStringLiteral("rule"), QString::fromLatin1(name)}}; };
    // Holds only colours, for the normal state and for each special one. Sizes, padding and radius
    // are given in the defaults alone, so change them there to keep the buttons alike.
    const QVariantMap confirm{
        {QStringLiteral("backgroundColor"), QStringLiteral("color.semantic.type_bg.brand")},
        {QStringLiteral("borderColor"), QStringLiteral("color.semantic.type_border_color.brand")},
        {QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.inverse")},
        {QStringLiteral("$hover"),
         QVariantMap{{QStringLiteral("backgroundColor"), rule("hover_lighten")},
                     {QStringLiteral("borderColor"), rule("hover_lighten")},
                     {QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.inverse")}}},
        {QStringLiteral("$active"),
         QVariantMap{{QStringLiteral("backgroundColor"), rule("active_darken")},
                     {QStringLiteral("borderColor"), rule("active_darken")},
                     {QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.inverse")}}},
        // Loading keeps the brand fill, dimmed, with a white spinner.
        {QStringLiteral("$disabled"),
         QVariantMap{{QStringLiteral("backgroundColor"), QStringLiteral("disabled_dim")},
                     {QStringLiteral("borderColor"), QStringLiteral("disabled_dim")},
                     {QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.inverse")}}}};
    QList<QVariantMap> items;
    QVariantList loading;
    MButtonInputs inputs;
    // Styles, loading flags and data grow together, one entry per turn, so an index means the same
    // button in all three lists and in the callback below.
    for (int i = 0; i < count; ++i) {
        const bool ok = keys.at(i) == QLatin1String("ok");
        // An empty map adds nothing of its own for a button that is not the confirm one.
        items.append(ok ? confirm : QVariantMap());
        // Only "ok" buttons show the spinner; the others stay usable while the confirm action
        // runs.
        loading.append(ok && in.confirmLoading);
        // With no labels there is still one button, so the bounds check gives it empty text.
        inputs.data.append(MButtonDataItem{i < in.labels.size() ? in.labels.at(i) : QString(), {}, {}});
    }
    inputs.loading = loading;
    inputs.themeMap = in.themeMap;
    // With neither callback set, onPressed stays empty.
    if (in.onOk || in.onCancel) {
        // The lambda outlives this call, so it captures copies and no reference to the caller's
        // inputs.
        const auto onOk = in.onOk;
        const auto onCancel = in.onCancel;
        inputs.onPressed = [keys, onOk, onCancel](int index) {
            // An index past the end of the keys counts as not "ok".
            const bool ok = index < keys.size() && keys.at(index) == QLatin1String("ok");
            // An "ok" press without onOk does nothing; it does not fall through to onCancel.
            if (ok && onOk) onOk();
            else if (!ok && onCancel) onCancel();
        };
    }
    const VariantConfig variant(layout, appearance, defaults, items);
    // The set is created without a parent, so the caller owns it through the returned pointer. If
    // it is later given a Qt parent, the pointer has to be released first, or both would delete
    // it.
    return std::make_unique<MButton>(MButtonVariantConfig::fromVariantConfig(variant), std::move(inputs));
}

}  // namespace vexa
