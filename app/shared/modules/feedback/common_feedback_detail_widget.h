#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/feedback/common_feedback_detail_controller.h"
#include "shared/modules/feedback/feedback_services.h"

#include "kit/subscription.h"

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace doro {

struct CommonFeedbackDetailConfig {
    bool desktopLayout = true;
};

// One feedback: its information and attachments, the replies and the follow-up entry.
class CommonFeedbackDetailWidget : public BaseView<CommonFeedbackDetailController> {
    Q_OBJECT
public:
    CommonFeedbackDetailWidget(QString feedbackId, FeedbackServices services, CommonFeedbackDetailConfig config = {},
                               QWidget* parent = nullptr);

    QCoro::Task<> openPreview(QList<FeedbackFile> files);

protected:
    std::shared_ptr<CommonFeedbackDetailController> createController() override;
    void initState() override;
    void disposeState() override { subs_.cancelAll(); }
    void rebuild() override;

private:
    QWidget* card(const QString& titleKey, const QString& id);
    QWidget* attachmentRow(const QList<FeedbackFile>& files, QWidget* parent);

    QString feedbackId_;
    FeedbackServices services_;
    CommonFeedbackDetailConfig config_;
    kit::Subscriptions subs_;
    QWidget* focusSink_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
};

// The count text of `files` attachments ("s" appended in English for more than one).
QString feedbackAttachmentCountText(int files, bool chinese);

}  // namespace doro
