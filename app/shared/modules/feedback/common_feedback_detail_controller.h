/*
 * Holds the state behind a feedback page: the loaded item, its load state and the flags for
 * expanded replies and a running deletion. The page listens to the reactive values and reads the
 * item through feedback().
 */
#pragma once

#include "shared/base/base_controller.h"
#include "shared/modules/feedback/common_feedback_list_controller.h"
#include "shared/modules/feedback/feedback_submit_config.h"

#include "kit/reactive.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace doro {

// One feedback with its replies; deletes it on request.
class CommonFeedbackDetailController : public BaseController {
    Q_OBJECT
public:
    CommonFeedbackDetailController(QString feedbackId, net::GrpcClient* client, kit::Clock& clock);
    ~CommonFeedbackDetailController() override;

    const QString& feedbackId() const { return feedbackId_; }
    kit::Rx<LoadState> state{LoadState::loading};
    // Goes up by one with each successful load, since feedback_ itself notifies nobody.
    kit::Rx<int> feedbackVersion{0};
    const std::optional<FeedbackItem>& feedback() const { return feedback_; }
    kit::Rx<bool> repliesExpanded{false};
    // True from the start of a removal until its result is handled; confirmDelete() also uses it
    // as its guard.
    kit::Rx<bool> deleting{false};

    QCoro::Task<> load();
    void toggleReplies() { repliesExpanded = !repliesExpanded.value(); }
    void openFollowUp();
    QCoro::Task<> refreshAfterFollowUp();
    QCoro::Task<> confirmDelete();
    QCoro::Task<QByteArray> downloadImage(QString fileId, bool compressed = false);

protected:
    void init() override;
    void close() override {}

private:
    QString feedbackId_;
    // Shared with the calls in flight, which may outlive the controller.
    std::shared_ptr<net::GrpcFeedbackRepository> repository_;
    // Empty until a load has succeeded, so readers must test it first.
    std::optional<FeedbackItem> feedback_;
};

}  // namespace doro
