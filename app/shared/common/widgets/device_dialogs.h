#pragma once

#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_text.h"

#include "kit/overlay.h"

#include <QColor>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace doro {

struct ConfirmUnbindDialogParams {
    DialogText title;
    DialogText message;
    // An icon picture of the shared set; none: no title icon.
    std::optional<QString> icon;
    std::optional<QColor> iconColor;
    std::optional<QString> confirmText;  // shown as given
    bool showCancel = true;
    std::optional<QString> semanticIdentifier;
    std::optional<QString> messageSemanticIdentifier;
    std::optional<QString> cancelSemanticIdentifier;
    std::optional<QString> confirmSemanticIdentifier;
};

// A titled confirmation with a danger confirm (or one confirm button): cancel closes with false,
// confirm with true.
class ConfirmUnbindDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit ConfirmUnbindDialog(ConfirmUnbindDialogParams params, QWidget* parent = nullptr);
    static QCoro::Task<std::optional<bool>> show(QWidget* context, DialogText message, DialogText title,
                                                 ConfirmUnbindDialogParams params = {},
                                                 bool barrierDismissible = false);
};

struct DeviceCommonDialogParams {
    DialogText title;
    DialogText description;
    QWidget* content = nullptr;  // handed over
    std::function<void()> onConfirm;
    std::function<void()> onPop;
};

// Title, description, content and a cancel/confirm pair; onPop follows every close.
class DeviceCommonDialog : public DialogFrame, public kit::DialogPopGuard {
    Q_OBJECT
public:
    explicit DeviceCommonDialog(DeviceCommonDialogParams params, QWidget* parent = nullptr);
    void onPopped(const QVariant& result) override;

private:
    DeviceCommonDialogParams params_;
};

struct DeviceWarningDialogParams {
    DialogText title;
    DialogText message;
    // "warning" (or absent) for the warning form; any other text for the error form.
    std::optional<QString> type;
    std::function<void()> onConfirm;
    std::function<void()> onPop;
    // Base of the ids B + ".dialog", ".cancel", ".confirm"; none without it.
    std::optional<QString> semanticIdentifier;
};

// A device warning (cancel and danger confirm) or error (one confirm that runs onConfirm and does
// not close by itself); onPop follows every close.
class DeviceWarningDialog : public DialogFrame, public kit::DialogPopGuard {
    Q_OBJECT
public:
    explicit DeviceWarningDialog(DeviceWarningDialogParams params, QWidget* parent = nullptr);
    void onPopped(const QVariant& result) override;

private:
    DeviceWarningDialogParams params_;
};

// Shows a verification code the manager returned instead of sending it. The code is shown, never
// logged.
class TestCodeDialog : public QWidget {
    Q_OBJECT
public:
    explicit TestCodeDialog(const QString& code, QWidget* parent = nullptr);
    // Opens it over the app's layer (a tap outside closes it too); not awaited.
    static void show(const QString& code);
};

}  // namespace doro
