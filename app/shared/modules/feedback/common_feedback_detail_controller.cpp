/*
 * Loads one feedback, keeps it for the page, and deletes it or fetches its images on request.
 * Results reach the page through reactive values and UI actions. A coroutine that touches members
 * after an await first checks a QPointer, because the controller may be destroyed while the call
 * runs.
 */
#include "shared/modules/feedback/common_feedback_detail_controller.h"

#include "kit/async.h"

#include <QPointer>

namespace doro {

CommonFeedbackDetailController::CommonFeedbackDetailController(QString feedbackId, net::GrpcClient* client,
                                                               kit::Clock& clock)
    : feedbackId_(std::move(feedbackId)), repository_(std::make_shared<net::GrpcFeedbackRepository>(client, clock)) {}

CommonFeedbackDetailController::~CommonFeedbackDetailController() = default;

void CommonFeedbackDetailController::init() { kit::spawn(load(), QStringLiteral("feedback detail load")); }

QCoro::Task<> CommonFeedbackDetailController::load() {
    const auto repo = repository_;
    QPointer<CommonFeedbackDetailController> self(this);
    state = LoadState::loading;
    try {
        auto call = repo->detail(feedbackId_);
        FeedbackItem answer = co_await call;
        if (!self) co_return;
        // The item is stored before the version and state change, so a listener that redraws finds
        // the new one. A failed load keeps the earlier item.
        feedback_ = std::move(answer);
        feedbackVersion = feedbackVersion.value() + 1;
        state = LoadState::data;
    } catch (...) {
        if (self) state = LoadState::error;
    }
}

void CommonFeedbackDetailController::openFollowUp() {
    if (!feedback_) return;
    emitUiAction(UiActionType::commonNavigate, QStringLiteral("/feedback_followup"), feedbackId_,
                 QVariant::fromValue(net::feedbackTypeFromCode(feedback_->type)));
}

QCoro::Task<> CommonFeedbackDetailController::refreshAfterFollowUp() {
    // Collapses the replies before the reload, so the new answer is first drawn in its short form.
    repliesExpanded = false;
    co_await load();
}

QCoro::Task<> CommonFeedbackDetailController::confirmDelete() {
    const auto repo = repository_;
    // A second confirmation while a removal is running ends here, so one request is sent.
    if (deleting.value()) co_return;
    QPointer<CommonFeedbackDetailController> self(this);
    deleting = true;
    emitUiAction(UiActionType::commonLoading, true);
    bool ok = false;
    try {
        auto call = repo->remove(feedbackId_);
        co_await call;
        ok = true;
    } catch (...) {}
    if (!self) co_return;
    if (ok) {
        emitUiAction(UiActionType::commonShowToast, QStringLiteral("feedbackDeleteSuccess"), false);
        emitUiAction(UiActionType::feedbackRequestExit);
    } else {
        emitUiAction(UiActionType::commonShowToast, QStringLiteral("feedbackDeleteFailed"), true);
    }
    // A handler of the actions above may have destroyed the controller, for example on the exit
    // request.
    if (!self) co_return;
    deleting = false;
    emitUiAction(UiActionType::commonLoading, false);
}

// Failures are not caught here; they reach the caller through the task.
QCoro::Task<QByteArray> CommonFeedbackDetailController::downloadImage(QString fileId, bool compressed) {
    const auto repo = repository_;
    auto call = repo->downloadFile(fileId, feedbackId_, compressed);
    co_return co_await call;
}

}  // namespace doro
