/*
 * Adapts connection toasts to the app's feedback toasts. Each call starts the toast as a detached
 * task and returns without waiting for it to finish.
 */
#include "shared/modules/connection/feedback_connection_toasts.h"

#include "shared/common/widgets/feedback_toast.h"

#include "kit/async.h"

void FeedbackConnectionToasts::showNormal(const QString& text, std::optional<double> bottomMarginExtra) {
    kit::spawn(doro::showFeedbackNormalToast(text, bottomMarginExtra), QStringLiteral("connectionToast"));
}

void FeedbackConnectionToasts::showError(const QString& text, std::optional<double> bottomMarginExtra) {
    kit::spawn(doro::showFeedbackErrorToast(text, bottomMarginExtra), QStringLiteral("connectionToast"));
}
