#pragma once

#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_text.h"

#include "kit/overlay.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vexa {
class MModalVexa;
}

namespace doro {

class AppVexaButton;
class AppVexaButtonPair;

struct WarningDialogParams {
    DialogText title;
    DialogText message;
    WarningType type = WarningType::warning;
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    std::optional<QString> semanticIdentifier;
    std::optional<QString> messageSemanticIdentifier;
    std::optional<QString> cancelSemanticIdentifier;
    std::optional<QString> confirmSemanticIdentifier;
};

// A titled warning with cancel and a danger confirm, or an error notice with one "know" button.
// Confirm closes with true and then runs onConfirm; cancel closes with false; onCancel follows
// every close that is not a confirm, at once.
class WarningDialog : public DialogFrame, public kit::DialogPopGuard {
    Q_OBJECT
public:
    explicit WarningDialog(WarningDialogParams params, QWidget* parent = nullptr);
    void onPopped(const QVariant& result) override;
    const WarningDialogParams& params() const { return params_; }

    // Opens the dialog over `context`: true after confirm, false after cancel, none after a
    // barrier tap (or when the layer goes away).
    static QCoro::Task<std::optional<bool>> show(QWidget* context, DialogText message, DialogText title,
                                                 WarningDialogParams params = {}, bool barrierDismissible = false);

private:
    WarningDialogParams params_;
};

struct KnowDialogParams {
    std::optional<DialogText> info;
    // Handed over to the dialog.
    QWidget* content = nullptr;
    std::function<void()> onKnow;
};

// A plain notice: an optional caption, an optional content element and one "know" button.
class KnowDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit KnowDialog(KnowDialogParams params, QWidget* parent = nullptr);
    // "know" closes the dialog with true.
    static QCoro::Task<> show(QWidget* context, std::optional<DialogText> info, QWidget* content = nullptr,
                              bool barrierDismissible = false);

private:
    KnowDialogParams params_;
};

struct DeleteAccountDialogParams {
    DialogText title;
    std::optional<DialogText> info;
    std::optional<DialogText> warningInfo;
    DeleteAccountType type = DeleteAccountType::warning;
    std::function<void()> onConfirm;
    std::optional<QString> semanticIdentifier;
    std::optional<QString> cancelSemanticIdentifier;
    std::optional<QString> confirmSemanticIdentifier;
};

// The count from 10 to 0 over `elapsedMs` of 10 s, halves rounded away from zero.
int deleteAccountCountdownAt(qint64 elapsedMs);
// The warning text as rich text: up to and including the first ":" or "：" in medium weight, all
// of it escaped.
QString deleteAccountWarningHtml(const QString& text);

// The account-deletion confirmation whose confirm stays disabled for a 10 s countdown on the
// clock in force, or its error form with one "know" button.
class DeleteAccountDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit DeleteAccountDialog(DeleteAccountDialogParams params, QWidget* parent = nullptr);
    int countdownSeconds() const { return countdown_; }
    AppVexaButtonPair* pair() const { return pair_; }

    static QCoro::Task<std::optional<bool>> show(QWidget* context, std::optional<DialogText> info, DialogText title,
                                                 DeleteAccountDialogParams params = {},
                                                 bool barrierDismissible = false);

private:
    void tick();
    QString confirmLabel() const;

    DeleteAccountDialogParams params_;
    qint64 startMs_ = 0;
    int countdown_ = 10;
    QObject* ticker_ = nullptr;
    AppVexaButtonPair* pair_ = nullptr;
};

// An optional bool from a route result: none unless it holds a bool.
std::optional<bool> routeFlag(const QVariant& result);

}  // namespace doro
