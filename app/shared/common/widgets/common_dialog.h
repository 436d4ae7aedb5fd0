#pragma once

#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_text.h"

#include "kit/overlay.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {
class MModalVexa;
}

namespace doro {

class AppVexaButton;
class AppVexaButtonPair;

enum class DialogType { msgOnly, message, input, pinput };
enum class DismissType { confirm, cancel, backgroundTap };
enum class WarningType { warning, error };
enum class DeleteAccountType { warning, error };
// "DialogType.pinput" and so on.
QString toString(DialogType v);
QString toString(DismissType v);
QString toString(WarningType v);
QString toString(DeleteAccountType v);

struct CommonDialogParams {
    DialogText title;
    std::optional<DialogText> subtitle;
    // Handed over to the dialog.
    QWidget* content = nullptr;
    std::function<void()> onConfirm;
    // Runs once, after the current event, when the dialog was closed with a result other than true.
    std::function<void()> onCancel;
    std::optional<bool> enable;
    std::optional<QString> confirmText;  // shown as given; "confirm" translated when absent
    std::optional<QString> cancelText;   // shown as given; "cancel" translated when absent
    bool showClose = false;
    bool showFooter = true;
    // Replaces the standard footer; handed over to the dialog.
    QWidget* footer = nullptr;
    bool showCancel = true;
    bool canPop = true;
    bool loading = false;
    std::optional<QString> cancelSemanticIdentifier;
    std::optional<QString> confirmSemanticIdentifier;
};

// The app's general dialog: the design system's modal with a close row, title, subtitle, content
// and a footer (the caller's, one confirm button, or a cancel/confirm pair), an optional loading
// layer over all of it, and a guard on its dismissal. The caller shows it (showDialogRoute) and
// closes it from onConfirm.
class CommonDialog : public DialogFrame, public kit::DialogPopGuard {
    Q_OBJECT
public:
    explicit CommonDialog(CommonDialogParams params, QWidget* parent = nullptr);
    ~CommonDialog() override;

    // A rebuild with a new `loading` or `enable` value.
    void setLoading(bool loading);
    void setEnable(std::optional<bool> enable);
    bool effectiveEnable() const { return enable_; }
    const CommonDialogParams& params() const { return params_; }

    bool canPop() const override { return params_.canPop; }
    void onPopped(const QVariant& result) override;

    vexa::MModalVexa* modal() const { return modal_; }
    QWidget* loadingLayer() const { return loadingLayer_; }
    AppVexaButtonPair* pair() const { return pair_; }
    AppVexaButton* single() const { return single_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();

    CommonDialogParams params_;
    bool enable_ = true;
    vexa::MModalVexa* modal_ = nullptr;
    QWidget* loadingLayer_ = nullptr;
    AppVexaButtonPair* pair_ = nullptr;
    AppVexaButton* single_ = nullptr;
};

}  // namespace doro
