#pragma once

#include "shared/common/widgets/dialog_parts.h"

#include <qcoro/qcorotask.h>

namespace doro {

// How passkeys are removed from phones: a scrollable text card with one close button.
class PasskeyDeleteGuideDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit PasskeyDeleteGuideDialog(QWidget* parent = nullptr);

    // Completes when the dialog is closed (its button or a tap outside).
    static QCoro::Task<> show(QWidget* context);
};

}  // namespace doro
