/*
 * Builds three dialogs, each a modal set into a DialogFrame: a class whose body depends on its
 * DialogType, a message with one button, and a question that a coroutine can await. In the class
 * the caller's text controller is the shared state: the field works on it, its changed signal
 * re-evaluates the confirm button, and closing clears it. ConfirmDialog reports through callbacks,
 * while the buttons of the other two pass true or false as the route's result.
 */
#include "shared/common/widgets/confirm_dialog.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/common/widgets/notice_dialogs.h"

#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_modal/m_modal_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace doro {
namespace {

// The dialog passed in must be a DialogFrame, because the result of the cast is used directly.
// Each caller here passes one.
void putInFrame(QWidget* dialog, QWidget* modal) { dynamic_cast<DialogFrame*>(dialog)->setCard(modal); }

// Shared by the two free functions below; ConfirmDialog keeps the standard variant unchanged.
vexa::VariantConfig messageVariant() {
    return overrideModal(standardModalVariant(), {},
                         {{QStringLiteral("borderRadius"), 10},
                          {QStringLiteral("contentPadding"), QStringLiteral("20px")},
                          {QStringLiteral("footerMarginTop"), 20}},
                         {{QStringLiteral("textAlign"), QStringLiteral("center")}});
}

}  // namespace

ConfirmDialog::ConfirmDialog(ConfirmDialogParams params, QWidget* parent)
    : DialogFrame(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("confirm.dialog"));
    // The modal's footer is off because the button pair is placed at the end of the body column
    // instead.
    const QVariantMap props{{QStringLiteral("showTitle"), false},
                            {QStringLiteral("showFooter"), false},
                            {QStringLiteral("scrollable"), true},
                            {QStringLiteral("keyboardAvoiding"), true}};
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    controller_ = params_.controller;
    const double bodySize = vexa::VexaTheme::fontSize().bodyText();
    if (params_.type == DialogType::input) {
        auto* edit = new QLineEdit(body);
        edit->setObjectName(QStringLiteral("confirm.dialog.input"));
        edit->setFixedSize(269, 48);
        // Longer input is cut at 16 UTF-16 units, so a character outside the basic plane uses up
        // two of them.
        edit->setMaxLength(16);
        edit->setPlaceholderText(params_.hintText.value_or(QString()));
        edit->setTextMargins(9, 0, 9, 0);
        QFont f = edit->font();
        f.setPixelSize(int(bodySize));
        edit->setFont(f);
        edit->setFrame(false);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, QColor(0xF5, 0xF7, 0xFA));
        pal.setColor(QPalette::PlaceholderText, vexa::VexaTheme::colorFg().disabled());
        edit->setPalette(pal);
        edit->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-radius: 8px; background: #F5F7FA; }"));
        // Every white-space character is refused as it is typed.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\s]*")), edit));
        // Without a controller the field can still be typed in, but confirmEnabled() then sees an
        // empty text and the confirm button stays disabled.
        if (controller_) new vexa::LineEditBinding(edit, controller_, edit);
        column->addWidget(edit, 0, Qt::AlignHCenter);
        field_ = edit;
    } else if (params_.type == DialogType::pinput) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* icon = new CommonIconAsset(QStringLiteral("info.png"), 14, 14, vexa::VexaTheme::colorBg().brand(), body);
        auto* iconBox = new QVBoxLayout;
        // The 5 pixels on top and the stretch below hold the icon near the first line of the
        // prompt when the prompt wraps onto several lines.
        iconBox->setContentsMargins(0, 5, 0, 0);
        iconBox->addWidget(icon);
        iconBox->addStretch(1);
        row->addLayout(iconBox);
        QLabel* prompt = makeTextLabel(params_.pinPrompt ? params_.pinPrompt->text() : QString(), bodySize, 400,
                                       vexa::VexaTheme::colorFg().defaultValue(), true, body);
        prompt->setObjectName(QStringLiteral("confirm.dialog.prompt"));
        row->addWidget(prompt, 1);
        column->addLayout(row);
        column->addSpacing(8);
        KVRPinputParams kp;
        kp.controller = controller_;
        kp.size = 42;
        kp.cellGap = 8;
        kp.autofillHints = {QStringLiteral("oneTimeCode")};
        QPointer<ConfirmDialog> self(this);
        // A completed code is only reported to the caller; the dialog stays open. The guarded
        // pointer makes the call harmless once the dialog is gone.
        kp.onCompleted = [self](const QString& code) {
            if (self && self->params_.onCompleted) self->params_.onCompleted(code);
        };
        auto* pins = new KVRPinput(kp, body);
        pins->setFixedHeight(48);
        column->addWidget(pins);
        field_ = pins;
    } else {
        // Serves both message and msgOnly; the two differ only in the buttons added below.
        QLabel* message = makeTextLabel(params_.message ? params_.message->text() : QString(),
                                        tokenNumber(QStringLiteral("font_size.semantic.type. sectionTitle"), 16), 400,
                                        vexa::VexaTheme::colorFg().defaultValue(), true, body);
        message->setObjectName(QStringLiteral("confirm.dialog.message"));
        message->setAlignment(Qt::AlignCenter);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(message);
    }
    // For msgOnly pair_ stays null, so there is no button here to close the dialog and
    // refreshConfirm() has nothing to do.
    if (params_.type != DialogType::msgOnly) {
        column->addSpacing(20);
        AppVexaButtonPairParams pp;
        pp.cancelText = kit::tr(QStringLiteral("cancel"));
        pp.confirmText = kit::tr(QStringLiteral("confirm"));
        QPointer<ConfirmDialog> self(this);
        pp.onCancel = [self]() {
            if (self) self->handleDismiss(DismissType::cancel);
        };
        pp.onConfirm = [self]() {
            if (self) self->handleDismiss(DismissType::confirm);
        };
        // The first state comes from the text the controller already holds, since changed reports
        // only later edits. A controller that arrives with a 6-character code starts with confirm
        // enabled.
        pp.confirmEnabled = confirmEnabled();
        pp.variant = QStringLiteral("primary-buttonSet");
        pp.height = 44;
        pp.cancelSemanticIdentifier = QStringLiteral("confirm.dialog.cancel");
        pp.confirmSemanticIdentifier = QStringLiteral("confirm.dialog.confirm");
        pair_ = new AppVexaButtonPair(pp);
        column->addWidget(pair_);
    }
    // With the dialog as receiver, Qt drops this connection when the dialog is destroyed, even if
    // the caller's controller lives on.
    if (controller_) connect(controller_, &vexa::TextEditingController::changed, this, &ConfirmDialog::refreshConfirm);
    putInFrame(this, new vexa::MModalVexa(standardModalVariant(), props, {}, {}, nullptr, body, std::nullopt));
}

// Decides from the controller's present text. For input, three blanks trim to nothing and keep the
// button disabled. For pinput only the length counts: "12345" is refused and "123456" accepted,
// whatever the characters are.
bool ConfirmDialog::confirmEnabled() const {
    const QString text = controller_ ? controller_->text() : QString();
    switch (params_.type) {
        case DialogType::message:
            return true;
        case DialogType::input:
            return !text.trimmed().isEmpty();
        case DialogType::pinput:
            return text.size() == 6;
        case DialogType::msgOnly:
            return false;
    }
    return false;
}

// Runs on each change of the controller's text.
void ConfirmDialog::refreshConfirm() {
    if (pair_) pair_->setConfirmEnabled(confirmEnabled());
}

// Cancel pops the route at once, without a callback. Confirm runs onConfirm first and pops
// afterwards, and this order matters: the callback can still read the controller's text, which
// onPopped() clears. With type pinput, confirm returns before the pop.
void ConfirmDialog::handleDismiss(DismissType type) {
    if (type == DismissType::confirm) {
        if (params_.onConfirm) params_.onConfirm();
        // The code stays for the caller to check; the caller closes the dialog.
        if (params_.type == DialogType::pinput) return;
    }
    popRoute(this);
}

void ConfirmDialog::onPopped(const QVariant&) {
    // Every close empties the caller's text first, so the next opening starts blank.
    if (controller_) {
        // Disconnecting first keeps clear() from calling refreshConfirm() on a dialog that is
        // already closing. The null signal and slot remove all connections from the controller to
        // this dialog, while its other listeners stay and see the cleared text.
        disconnect(controller_, nullptr, this, nullptr);
        controller_->clear();
    }
}

// Returns the dialog without showing it or giving it a parent; the caller has to put it on a
// route. Its button closes that route with true.
QWidget* singleMessageDialog(const DialogText& message, const DialogText& buttonLabel) {
    auto* dialog = new DialogFrame;
    dialog->setObjectName(QStringLiteral("single.message.dialog"));
    const QVariantMap props{{QStringLiteral("showTitle"), false}, {QStringLiteral("body"), message.text()}};
    AppVexaButtonParams bp;
    bp.text = buttonLabel.text();
    // The button's callback may be kept longer than the dialog lives, so it checks a guarded
    // pointer before popping.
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

// Builds the dialog, shows it over the context and suspends until the route has a result. The
// texts are fixed here; the caller supplies only the context widget.
QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget* context) {
    auto* dialog = new DialogFrame;
    dialog->setObjectName(QStringLiteral("simple.confirm.dialog"));
    const QVariantMap props{{QStringLiteral("showTitle"), false},
                            {QStringLiteral("body"), QString::fromUtf8("简版确认弹窗，常用于轻量二次确认。")}};
    AppVexaButtonPairParams pp;
    pp.cancelText = kit::tr(QStringLiteral("cancel"));
    pp.confirmText = kit::tr(QStringLiteral("confirm"));
    QPointer<QWidget> self(dialog);
    // Unlike ConfirmDialog, both buttons close the route themselves, and the value given to
    // popRoute is the answer.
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
    // The coroutine resumes here with the route's result: false after cancel, true after confirm.
    // routeFlag then turns that variant into the optional bool the caller awaits.
    const QVariant result = co_await showDialogRoute(context, dialog, true);
    co_return routeFlag(result);
}

}  // namespace doro
