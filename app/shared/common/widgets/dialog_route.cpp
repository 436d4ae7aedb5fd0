/*
 * Finds the overlay layer for a widget, opens and closes dialog routes on it, and prepares the
 * variants and theme values the dialogs use. Opening and closing both go through overlayFor, so a
 * widget inside a dialog leads back to the layer holding it. showDialogRoute stays suspended until
 * the layer finishes the dialog, and the value given to popRoute or popTopRoute is what it
 * returns.
 */
#include "shared/common/widgets/dialog_route.h"

#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_export/components/m_modal/variants.h"
#include "vexa_export/theme/vexa_theme.h"

#include "kit/overlay.h"

#include <QPointer>
#include <QWidget>

namespace doro {

kit::OverlayLayer* overlayFor(QWidget* context) {
    if (context) {
        // The nearest enclosing layer wins; at the root of the chain a layer that is a direct
        // child is taken.
        for (QWidget* w = context; w; w = w->parentWidget()) {
            if (auto* layer = qobject_cast<kit::OverlayLayer*>(w)) return layer;
            if (!w->parentWidget()) {
                if (auto* layer = w->findChild<kit::OverlayLayer*>(QString(), Qt::FindDirectChildrenOnly)) return layer;
            }
        }
        // The climb crosses from a window to its parent, but window() stops at the nearest one,
        // whose whole tree is searched here.
        if (QWidget* top = context->window()) {
            if (auto* layer = top->findChild<kit::OverlayLayer*>()) return layer;
        }
    }
    return kit::OverlayLayer::instance();
}

QCoro::Task<QVariant> showDialogRoute(QWidget* context, QWidget* content, bool barrierDismissible) {
    QPointer<kit::OverlayLayer> layer = overlayFor(context);
    // The content was handed over, so it must be disposed of when nothing can show it.
    if (!layer) {
        content->deleteLater();
        co_return QVariant();
    }
    kit::DialogOptions options;
    options.barrierDismissible = barrierDismissible;
    // 255 * 0.54 is 137.7, cut to an alpha of 137.
    options.barrierColor = QColor(0, 0, 0, int(255 * 0.54));
    co_return co_await layer->showDialog(content, options);
}

bool popRoute(QWidget* inside, const QVariant& result) {
    kit::OverlayLayer* layer = overlayFor(inside);
    // False when there is no layer or the layer closed nothing.
    return layer && layer->closeDialog(inside, result);
}

bool popTopRoute(QWidget* context, const QVariant& result) {
    kit::OverlayLayer* layer = overlayFor(context);
    // The context only selects the layer; the dialog closed may be another than the one holding
    // it.
    return layer && layer->closeTopDialog(result);
}

double standardDialogWidth() { return 320; }

vexa::VariantConfig standardModalVariant() {
    const vexa::VariantConfig base = vexa::modal_variants::getVexaVariant(QStringLiteral("default-modal"));
    QVariantMap layout = base.layout();
    layout.insert(QStringLiteral("width"), QString::number(standardDialogWidth(), 'f', 1) + QStringLiteral("px"));
    return base.copyWith(layout);
}

// Works on copies, so the given variant stays unchanged. A key present in both takes the new
// value, other keys are kept, and an empty map leaves its section as it was.
vexa::VariantConfig overrideModal(const vexa::VariantConfig& variant, const QVariantMap& layout,
                                  const QVariantMap& appearance, const QVariantMap& itemDefaults) {
    QVariantMap l = variant.layout();
    for (auto it = layout.begin(); it != layout.end(); ++it) l.insert(it.key(), it.value());
    QVariantMap a = variant.appearance();
    for (auto it = appearance.begin(); it != appearance.end(); ++it) a.insert(it.key(), it.value());
    QVariantMap d = variant.itemDefaults();
    for (auto it = itemDefaults.begin(); it != itemDefaults.end(); ++it) d.insert(it.key(), it.value());
    return variant.copyWith(l, a, d);
}

QColor tokenColor(const QString& path, const QColor& fallback) {
    const vexa::ThemeResolver resolver(vexa::vexaTheme());
    // The fallback applies when the path gives no colour in the theme.
    return resolver.resolveColor(path).value_or(fallback);
}

double tokenNumber(const QString& path, double fallback) {
    const vexa::ThemeResolver resolver(vexa::vexaTheme());
    // Two steps: the path is resolved to its raw value, then that value is read as a dimension;
    // failing that, the fallback is used.
    return resolver.resolveDimension(resolver.resolve(path)).value_or(fallback);
}

}  // namespace doro
