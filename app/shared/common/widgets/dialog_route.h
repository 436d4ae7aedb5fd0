#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QColor>
#include <QVariant>

#include <qcoro/qcorotask.h>

class QWidget;

namespace kit {
class OverlayLayer;
}

namespace doro {

// The overlay layer of the window holding `context`, else the app's.
kit::OverlayLayer* overlayFor(QWidget* context);

// Opens `content` as a modal dialog route (a black barrier at 54 %) and completes with the
// result it is closed with; null when dismissed, when the layer goes away, or when there is no
// layer (then `content` is deleted).
QCoro::Task<QVariant> showDialogRoute(QWidget* context, QWidget* content, bool barrierDismissible = true);
// Closes the route holding `inside` with `result`.
bool popRoute(QWidget* inside, const QVariant& result = {});
// Closes the topmost route of the layer of `context` (back navigation).
bool popTopRoute(QWidget* context, const QVariant& result = {});

// The standard dialog width (320) and the family's modal variant: "default-modal" with its width
// set to "320.0px".
double standardDialogWidth();
vexa::VariantConfig standardModalVariant();
// `variant` with entries of its layout, appearance and item defaults replaced.
vexa::VariantConfig overrideModal(const vexa::VariantConfig& variant, const QVariantMap& layout,
                                  const QVariantMap& appearance = {}, const QVariantMap& itemDefaults = {});

// Token readers with the dialogs' fallbacks.
QColor tokenColor(const QString& path, const QColor& fallback);
double tokenNumber(const QString& path, double fallback);

}  // namespace doro
