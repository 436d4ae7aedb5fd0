#include "shared/common/widgets/confirm_dialog.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/notice_dialogs.h"

#include "vexa_export/components/m_modal/m_modal_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace doro {
namespace {

void putInFrame(QWidget* dialog, QWidget* modal) {
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->addWidget(modal);
    modal->setMaximumWidth(int(standardDialogWidth()));
}

vexa::VariantConfig messageVariant() {
    return overrideModal(standardModalVariant(), {},
                         {{QStringLiteral("borderRadius"), 10},
                          {QStringLiteral("contentPadding"), QStringLiteral("20px")},
                          {QStringLiteral("footerMarginTop"), 20}},
                         {{QStringLiteral("textAlign"), QStringLiteral("center")}});
}

}  // namespace

ConfirmDialog::ConfirmDialog(ConfirmDialogParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("confirm.dialog"));
    const QVariantMap props{{QStringLiteral("showTitle"), false},
                            {QStringLiteral("showFooter"), false},
                            {QStringLiteral("scrollable"), true},
                            {QStringLiteral("keyboardAvoiding"), true}};
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* message = makeTextLabel(params_.message ? params_.message->text() : QString(),
                                    tokenNumber(QStringLiteral("font_size.semantic.type. sectionTitle"), 16), 400,
                                    vexa::VexaTheme::colorFg().defaultValue(), true, body);
    message->setObjectName(QStringLiteral("confirm.dialog.message"));
    message->setAlignment(Qt::AlignCenter);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message);
    if (params_.type != DialogType::msgOnly) {
        column->addSpacing(20);
        AppVexaButtonPairParams pp;
        pp.cancelText = kit::tr(QString::fromUtf8("取消"));
        pp.confirmText = kit::tr(QStringLiteral("confirm"));
        QPointer<ConfirmDialog> self(this);
        pp.onCancel = [self]() {
            if (self) self->handleDismiss(DismissType::cancel);
        };
        pp.onConfirm = [self]() {
            if (self) self->handleDismiss(DismissType::confirm);
        };
        pp.confirmEnabled = confirmEnabled();
        pp.variant = QStringLiteral("primary-buttonSet");
        pp.height = 44;
        pp.cancelSemanticIdentifier = QStringLiteral("confirm.dialog.cancel");
        pp.confirmSemanticIdentifier = QStringLiteral("confirm.dialog.confirm");
        pair_ = new AppVexaButtonPair(pp);
        column->addWidget(pair_);
    }
    putInFrame(this, new vexa::MModalVexa(standardModalVariant(), props, {}, {}, nullptr, body, std::nullopt));
}

bool ConfirmDialog::confirmEnabled() const { return params_.type == DialogType::message; }

void ConfirmDialog::handleDismiss(DismissType type) {
    if (type == DismissType::confirm && params_.onConfirm) params_.onConfirm();
    popRoute(this);
}

void ConfirmDialog::onPopped(const QVariant&) {}

void ConfirmDialog::mousePressEvent(QMouseEvent* event) {
    // Taps on the card are swallowed; the barrier around it closes the dialog.
    event->accept();
}

QWidget* singleMessageDialog(const DialogText& message, const DialogText& buttonLabel) {
    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("single.message.dialog"));
    const QVariantMap props{{QStringLiteral("showTitle"), false}, {QStringLiteral("body"), message.text()}};
    AppVexaButtonParams bp;
    bp.text = buttonLabel.text();
    QPointer<QWidget> self(dialog);
    bp.onPressed = [self]() {
        if (self) popRoute(self, true);
    };
    bp.variant = QStringLiteral("toolbar-buttonSet");
    bp.minWidth = 60;
    bp.horizontalPadding = 16;
    bp.height = 32;
    bp.semanticIdentifier = QStringLiteral("single.message.dialog.button");
    putInFrame(dialog, new vexa::MModalVexa(messageVariant(), props, {}, {}, nullptr, nullptr,
                                            QList<QWidget*>{fixedWidthBox(new AppVexaButton(bp), 280)}));
    return dialog;
}

QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget* context) {
    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("simple.confirm.dialog"));
    const QVariantMap props{{QStringLiteral("showTitle"), false},
                            {QStringLiteral("body"), QString::fromUtf8("简版确认弹窗，常用于轻量二次确认。")}};
    AppVexaButtonPairParams pp;
    pp.cancelText = kit::tr(QString::fromUtf8("取消"));
    pp.confirmText = kit::tr(QStringLiteral("confirm"));
    QPointer<QWidget> self(dialog);
    pp.onCancel = [self]() {
        if (self) popRoute(self, false);
    };
    pp.onConfirm = [self]() {
        if (self) popRoute(self, true);
    };
    pp.variant = QStringLiteral("primary-buttonSet");
    pp.height = 44;
    pp.freezeCancelInteraction = true;
    pp.cancelSemanticIdentifier = QStringLiteral("simple.confirm.dialog.cancel");
    pp.confirmSemanticIdentifier = QStringLiteral("simple.confirm.dialog.confirm");
    putInFrame(dialog, new vexa::MModalVexa(messageVariant(), props, {}, {}, nullptr, nullptr,
                                            QList<QWidget*>{fixedWidthBox(new AppVexaButtonPair(pp), 280)}));
    const QVariant result = co_await showDialogRoute(context, dialog, true);
    co_return routeFlag(result);
}

}  // namespace doro
