#pragma once

#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_text.h"

#include "kit/overlay.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vexa {
class TextEditingController;
}

namespace doro {

class AppVexaButtonPair;

struct ConfirmDialogParams {
    DialogType type = DialogType::message;
    std::optional<DialogText> message;
    std::optional<QString> hintText;  // shown as given
    // The caller's text (input and pinput); emptied whenever the dialog closes.
    vexa::TextEditingController* controller = nullptr;
    std::optional<DialogText> pinPrompt;
    std::function<void()> onConfirm;
    std::function<void(const QString&)> onCompleted;
};

// A centred card with a message, a one-line input (no white space, at most 16 characters) or six
// PIN cells and, unless msgOnly, a cancel/confirm pair whose confirm follows the input; a tap
// outside the card closes it, a tap on the card does nothing. Confirm runs onConfirm and closes,
// except for pinput, which stays open for the caller. The route's result is always none.
class ConfirmDialog : public DialogFrame, public kit::DialogPopGuard {
    Q_OBJECT
public:
    explicit ConfirmDialog(ConfirmDialogParams params, QWidget* parent = nullptr);
    void onPopped(const QVariant& result) override;
    // What confirm, cancel and a tap outside do.
    void handleDismiss(DismissType type);
    bool confirmEnabled() const;
    AppVexaButtonPair* pair() const { return pair_; }
    QWidget* field() const { return field_; }

private:
    void refreshConfirm();

    ConfirmDialogParams params_;
    QPointer<vexa::TextEditingController> controller_;
    AppVexaButtonPair* pair_ = nullptr;
    QWidget* field_ = nullptr;
};

// A one-button message dialog (not shown): its button closes the route with true.
QWidget* singleMessageDialog(const DialogText& message, const DialogText& buttonLabel);

// A compact two-button confirmation with a sample body: true after confirm, false after cancel,
// none after a tap outside.
QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget* context);

}  // namespace doro
