/*
 * Wraps the design system's code input with the app's look and a fixed length of six. The
 * constructor turns the parameters into a variant (sizes and colours), a property map and a set of
 * live callbacks, and hands all three to one child that fills the widget. The parameters aren't
 * kept, so a later change to them, such as hasError, has no effect on an existing widget.
 */
#include "shared/common/widgets/kvr_pinput.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/dialog_route.h"

#include "vexa_export/components/m_code_input/m_code_input_vexa.h"
#include "vexa_export/components/m_code_input/variants.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include <QVBoxLayout>

namespace doro {

vexa::VariantConfig kvrPinputVariant(const KVRPinputParams& p) {
    const vexa::VariantConfig base = vexa::code_input_variants::getVexaVariant(QStringLiteral("default-code-input"));
    // Works on copies of the base maps, so entries not overridden here keep the values of the base
    // variant.
    QVariantMap layout = base.layout();
    layout.insert(QStringLiteral("cellSize"), p.cellSize.value_or(p.size));
    layout.insert(QStringLiteral("cellGap"), p.cellGap);
    layout.insert(QStringLiteral("borderRadius"), 8);
    layout.insert(QStringLiteral("borderWidth"), 1);
    QVariantMap appearance = base.appearance();
    appearance.insert(QStringLiteral("cellBg"), colorToHex(QColor(0xF1, 0xF6, 0xFB)));
    // Fully transparent: the border keeps its 1 px width but shows no colour in this state.
    appearance.insert(QStringLiteral("borderColor"), QStringLiteral("#00000000"));
    appearance.insert(QStringLiteral("focusedBorderColor"),
                      colorToHex(tokenColor(QStringLiteral("color.semantic.type_bg.brand"), QColor(0x16, 0x77, 0xFF))));
    appearance.insert(QStringLiteral("errorBorderColor"), colorToHex(vexa::VexaTheme::colorBorder().danger()));
    return base.copyWith(layout, appearance);
}

QVariantMap kvrPinputProps(const KVRPinputParams& p) {
    QVariantMap props{{QStringLiteral("maxLength"), 6},
                      {QStringLiteral("autofocus"), true},
                      {QStringLiteral("filled"), true},
                      {QStringLiteral("hasError"), p.hasError}};
    // The key is left out when there are no hints, so an empty list is never passed on.
    if (!p.autofillHints.isEmpty()) props.insert(QStringLiteral("autofillHints"), p.autofillHints);
    return props;
}

KVRPinput::KVRPinput(KVRPinputParams params, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kvr.pinput"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    vexa::MCodeInputLive live;
    // Only the pointer is passed on; the controller remains the caller's and isn't deleted here.
    live.controller = params.controller;
    live.onChanged = params.onChanged;
    live.onCompleted = params.onCompleted;
    input_ = new vexa::MCodeInputVexa(kvrPinputVariant(params), kvrPinputProps(params), live, this);
    layout->addWidget(input_);
}

}  // namespace doro
