#pragma once

#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/dialog_text.h"

#include "kit/overlay.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace doro {

class AppVexaButtonPair;

struct ConfirmDialogParams {
    DialogType type = DialogType::message;
    std::optional<DialogText> message;
    std::function<void()> onConfirm;
};

// A centred card with a message and, unless msgOnly, a cancel/confirm pair; a tap outside the
// card closes it, a tap on the card does nothing. The route's result is always none.
class ConfirmDialog : public QWidget, public kit::PopGuard {
    Q_OBJECT
public:
    explicit ConfirmDialog(ConfirmDialogParams params, QWidget* parent = nullptr);
    void onPopped(const QVariant& result) override;
    // What confirm, cancel and a tap outside do.
    void handleDismiss(DismissType type);
    bool confirmEnabled() const;
    AppVexaButtonPair* pair() const { return pair_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    ConfirmDialogParams params_;
    AppVexaButtonPair* pair_ = nullptr;
};

// A one-button message dialog (not shown): its button closes the route with true.
QWidget* singleMessageDialog(const DialogText& message, const DialogText& buttonLabel);

// A compact two-button confirmation with a sample body: true after confirm, false after cancel,
// none after a tap outside.
QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget* context);

}  // namespace doro
