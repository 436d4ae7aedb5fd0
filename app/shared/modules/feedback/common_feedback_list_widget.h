#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/feedback/common_feedback_list_controller.h"
#include "shared/modules/feedback/feedback_services.h"

#include "kit/subscription.h"

class QPushButton;
class QVBoxLayout;

namespace doro {

enum class CommonFeedbackListSize { panel };

// "My feedback": the filter pills over the list of the account's feedback.
class CommonFeedbackListWidget : public BaseView<CommonFeedbackListController> {
    Q_OBJECT
public:
    explicit CommonFeedbackListWidget(FeedbackServices services,
                                      CommonFeedbackListSize size = CommonFeedbackListSize::panel,
                                      QWidget* parent = nullptr);

protected:
    std::shared_ptr<CommonFeedbackListController> createController() override;
    void initState() override;
    void disposeState() override { subs_.cancelAll(); }
    void rebuild() override;

private:
    FeedbackServices services_;
    kit::Subscriptions subs_;
    QList<QPair<FeedbackFilter, QPushButton*>> pills_;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
};

// The type label key of a wire type code.
QString feedbackTypeLabelKey(qint64 code);

}  // namespace doro
