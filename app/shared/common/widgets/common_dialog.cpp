/*
 * Builds a modal dialog once, in the constructor; later calls change only the loading layer and
 * whether the confirm button is enabled. Title, subtitle and content are stacked in a body column,
 * which goes with the footer into the modal, and the modal becomes the frame's card. The standard
 * cancel button and the close icon pop the top route, while confirm only runs the caller's
 * onConfirm and leaves the dialog open. After a close, onPopped reads the route's result to decide
 * whether onCancel is due.
 */
#include "shared/common/widgets/common_dialog.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"

#include "vexa_export/components/m_button/m_button_vexa.h"
#include "vexa_export/components/m_modal/m_modal_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/log.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {
namespace {

// The close icon: 20 by 20, closing the topmost route.
class CloseIcon : public CommonIconAsset {
public:
    explicit CloseIcon(QWidget* parent)
        : CommonIconAsset(QStringLiteral("close.png"), 20, 20, translucentBlack(), parent) {
        setObjectName(QStringLiteral("common.dialog.close"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the icon does nothing, so a press can be taken back by dragging away.
        if (rect().contains(event->position().toPoint())) popTopRoute(this);
    }
};

}  // namespace

QString toString(DialogType v) {
    // Indexed by the enum's value, so the order must match the declaration: pinput is 3 and picks
    // the fourth name. A new enumerator needs an entry at the same position.
    static const char* names[] = {"msgOnly", "message", "input", "pinput"};
    return QStringLiteral("DialogType.") + QLatin1String(names[int(v)]);
}
QString toString(DismissType v) {
    static const char* names[] = {"confirm", "cancel", "backgroundTap"};
    return QStringLiteral("DismissType.") + QLatin1String(names[int(v)]);
}
QString toString(WarningType v) {
    return QStringLiteral("WarningType.") +
           (v == WarningType::error ? QStringLiteral("error") : QStringLiteral("warning"));
}
QString toString(DeleteAccountType v) {
    return QStringLiteral("DeleteAccountType.") +
           (v == DeleteAccountType::error ? QStringLiteral("error") : QStringLiteral("warning"));
}

CommonDialog::CommonDialog(CommonDialogParams params, QWidget* parent)
    : DialogFrame(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("common.dialog"));
    // Must be set before build(), which reads it for the confirm button. An absent value counts as
    // enabled.
    enable_ = params_.enable.value_or(true);
    build();
}

CommonDialog::~CommonDialog() {
    // build() places the caller's footer only when showFooter is set. A footer that was handed
    // over but left out has to be released here.
    if (!params_.showFooter && params_.footer) params_.footer->deleteLater();
}

void CommonDialog::build() {
    const QString confirmLabel = params_.confirmText.value_or(kit::tr(QStringLiteral("confirm")));
    const QString cancelLabel = params_.cancelText.value_or(kit::tr(QStringLiteral("cancel")));
    const vexa::VariantConfig variant =
        overrideModal(standardModalVariant(), {},
                      {{QStringLiteral("borderRadius"), 12},
                       {QStringLiteral("contentPadding"), QStringLiteral("24px 24px 32px")},
                       {QStringLiteral("footerMarginTop"), 24}});
    // The modal's own title is off because the title is drawn as a label in the body below.
    const QVariantMap props{{QStringLiteral("showTitle"), false},
                            {QStringLiteral("showFooter"), params_.showFooter},
                            {QStringLiteral("scrollable"), true},
                            {QStringLiteral("keyboardAvoiding"), true}};

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("common.dialog.body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (params_.showClose) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(new CloseIcon(body));
        column->addLayout(row);
    }
    const QString title = params_.title.text();
    if (!title.isEmpty()) {
        QLabel* t = makeTextLabel(title, vexa::VexaTheme::fontSize().pageTitle(), 400,
                                  vexa::VexaTheme::colorFg().defaultValue(), true, body);
        t->setObjectName(QStringLiteral("common.dialog.title"));
        column->addWidget(t);
        column->addSpacing(10);
    }
    if (params_.subtitle && !params_.subtitle->isEmpty()) {
        QLabel* s = makeTextLabel(params_.subtitle->text(), 12, 400, translucentBlack(), true, body);
        s->setObjectName(QStringLiteral("common.dialog.subtitle"));
        s->setMaximumWidth(272);
        column->addWidget(s);
        column->addSpacing(5);
    }
    if (params_.content) column->addWidget(params_.content);

    // Stays nullopt when showFooter is off, so the modal receives no footer at all, not an empty
    // list.
    std::optional<QList<QWidget*>> footer;
    if (params_.showFooter) {
        QWidget* buttons = nullptr;
        // The caller's footer wins over showCancel. pair_ and single_ then stay null, and
        // setEnable has no button to change.
        if (params_.footer) {
            buttons = params_.footer;
        } else if (params_.showCancel) {
            AppVexaButtonPairParams pp;
            pp.cancelText = cancelLabel;
            pp.confirmText = confirmLabel;
            // The button callbacks hold a guarded pointer, which turns null when the dialog is
            // destroyed, so a late call does nothing.
            QPointer<CommonDialog> self(this);
            pp.onCancel = [self]() {
                if (self) popTopRoute(self);
            };
            // onConfirm is looked up at the click. Closing is left to it, for instance after a
            // request has succeeded.
            pp.onConfirm = [self]() {
                if (self && self->params_.onConfirm) self->params_.onConfirm();
            };
            pp.confirmEnabled = enable_;
            pp.variant = QStringLiteral("primary-buttonSet");
            pp.height = 44;
            pp.expand = true;
            pp.freezeCancelInteraction = true;
            pp.cancelSemanticIdentifier = params_.cancelSemanticIdentifier;
            pp.confirmSemanticIdentifier = params_.confirmSemanticIdentifier;
            if (!pp.cancelSemanticIdentifier) pp.cancelSemanticIdentifier = QStringLiteral("common.dialog.cancel");
            if (!pp.confirmSemanticIdentifier) pp.confirmSemanticIdentifier = QStringLiteral("common.dialog.confirm");
            pair_ = new AppVexaButtonPair(pp);
            buttons = pair_;
        } else {
            AppVexaButtonParams bp;
            bp.text = confirmLabel;
            QPointer<CommonDialog> self(this);
            bp.onPressed = [self]() {
                if (self && self->params_.onConfirm) self->params_.onConfirm();
            };
            bp.disabled = !enable_;
            bp.variant = QStringLiteral("toolbar-buttonSet-copy");
            bp.minWidth = 60;
            bp.horizontalPadding = 16;
            bp.height = 44;
            bp.semanticIdentifier = params_.confirmSemanticIdentifier.value_or(QStringLiteral("common.dialog.confirm"));
            single_ = new AppVexaButton(bp);
            buttons = single_;
        }
        footer = QList<QWidget*>{fixedWidthBox(buttons, 272)};
    }

    modal_ = new vexa::MModalVexa(variant, props, {}, {}, nullptr, body, footer, this);
    setCard(modal_);

    // Black at alpha 76, from 255 * 0.3 = 76.5 cut to an integer. The layer is a child of the
    // dialog itself, not of the modal, so it can cover the whole card, buttons included.
    loadingLayer_ = new SwallowingLayer(QColor(0, 0, 0, int(255 * 0.3)), this);
    loadingLayer_->setObjectName(QStringLiteral("common.dialog.loading"));
    auto* center = new QGridLayout(loadingLayer_);
    center->addWidget(new CircularSpinner(30, 3, vexa::VexaTheme::colorBg().brand(), loadingLayer_), 0, 0,
                      Qt::AlignCenter);
    loadingLayer_->setVisible(params_.loading);
    loadingLayer_->raise();
}

// The layer is fitted and raised again on each call, so it covers the dialog at its present size
// and lies above its siblings.
void CommonDialog::setLoading(bool loading) {
    params_.loading = loading;
    loadingLayer_->setGeometry(rect());
    loadingLayer_->setVisible(loading);
    loadingLayer_->raise();
}

void CommonDialog::setEnable(std::optional<bool> enable) {
    // Compares the optionals, not their meaning: going from absent to true passes this test,
    // although both leave the button enabled.
    if (enable == params_.enable) return;
    params_.enable = enable;
    enable_ = enable.value_or(true);
    kit::log(kit::LogLevel::Debug, QStringLiteral("CommonDialog"),
             QStringLiteral("didUpdateWidget _enable:") + (enable_ ? QStringLiteral("true") : QStringLiteral("false")));
    if (pair_) pair_->setConfirmEnabled(enable_);
    // At most one of pair_ and single_ is set. The single button gets its data entry recomputed
    // from its stored params along with the new disabled flag.
    if (single_)
        single_->button()->setProps(
            QVariantMap{{QStringLiteral("data"), appVexaButtonProps(single_->params()).value(QStringLiteral("data"))},
                        {QStringLiteral("loading"), false},
                        {QStringLiteral("disabled"), !enable_}});
}

// Only a variant that really holds the bool true counts as confirmed. An empty result, false, or
// another type such as the integer 1 leads to onCancel.
void CommonDialog::onPopped(const QVariant& result) {
    const bool confirmed = result.typeId() == QMetaType::Bool && result.toBool();
    // The timer below takes its own copy of onCancel and has the application as context, so the
    // call still happens when the dialog has been deleted by then.
    if (confirmed || !params_.onCancel) return;
    // After the current event, once the dialog is gone.
    QTimer::singleShot(0, qApp, params_.onCancel);
}

// The loading layer belongs to no layout, so its geometry has to follow the dialog by hand.
void CommonDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    loadingLayer_->setGeometry(rect());
    loadingLayer_->raise();
}

}  // namespace doro
