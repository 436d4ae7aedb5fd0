// The feedback centre's confirm dialogs, each shown in turn for a picture.
#pragma once

#include "shared/modules/feedback/feedback_confirm_dialog.h"

#include "kit/async.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QString>

#include <functional>

namespace feedbacktest {

// Opens each confirm dialog, hands its short name ("submit", "leave", "delete") to `shown` while it
// is open, and closes it.
inline void forEachConfirmDialog(kit::OverlayLayer* layer, const std::function<void(const QString&)>& shown) {
    using doro::FeedbackDialogIcon;
    const struct {
        const char* title;
        const char* body;
        const char* confirm;
        const char* id;
        FeedbackDialogIcon icon;
        bool pageTitle;
    } dialogs[] = {
        {"feedbackSubmitSuccessTitle", "feedbackSubmitAnother", "confirm", "feedback.submit.success",
         FeedbackDialogIcon::success, false},
        {"feedbackLeaveTitle", "feedbackLeaveDesc", "feedbackLeaveConfirm", "feedback.leave",
         FeedbackDialogIcon::warning, false},
        {"feedbackDeleteTitle", "feedbackDeleteDesc", "feedbackDeleteConfirm", "feedback.delete",
         FeedbackDialogIcon::none, true},
    };
    for (const auto& d : dialogs) {
        kit::spawn(doro::FeedbackConfirmDialog::show(
            kit::tr(QString::fromLatin1(d.title)), kit::tr(QString::fromLatin1(d.body)),
            kit::tr(QStringLiteral("cancel")), kit::tr(QString::fromLatin1(d.confirm)), QString::fromLatin1(d.id),
            d.icon, d.pageTitle));
        shown(QString::fromLatin1(d.id).section(u'.', 1, 1));
        layer->closeAllDialogs();
    }
}

}  // namespace feedbacktest
