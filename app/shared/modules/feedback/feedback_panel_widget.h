/*
 * Declares the state and entry points of a panel that moves between four feedback pages. For each
 * page it holds a guarded pointer to the view, another to its controller and a list of action bus
 * subscriptions, so a page's parts can be handled apart from the other pages. The pointers turn
 * null by themselves once Qt destroys the object. Leaving goes through coroutines, so a caller has
 * its answer only after awaiting them.
 */
#pragma once

#include "shared/base/ui_action_bus.h"
#include "shared/modules/feedback/feedback_services.h"
#include "shared/modules/feedback/feedback_submit_config.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QPushButton;

namespace doro {

class CommonFeedbackDetailController;
class CommonFeedbackDetailWidget;
class CommonFeedbackListController;
class CommonFeedbackListWidget;
class CommonFeedbackSubmitController;
class CommonFeedbackSubmitWidget;

// The whole feedback centre in one side panel: the new-feedback form, the list, one feedback's
// details and a follow-up form, in one stack that shows one page at a time.
class FeedbackPanelWidget : public QWidget {
    Q_OBJECT
public:
    using CanExit = std::function<QCoro::Task<bool>()>;

    static constexpr const char* kRoute = "/feedback";

    // FeedbackServices carries references and raw pointers, so what it points to must outlive the
    // panel. The two callbacks are stored for later calls, and whatever they capture must stay
    // valid as long.
    FeedbackPanelWidget(FeedbackServices services, std::function<void()> onClose,
                        std::function<void(CanExit)> registerCanExit, QWidget* parent = nullptr);
    ~FeedbackPanelWidget() override;

    int page() const { return page_; }
    QCoro::Task<> back();
    QCoro::Task<bool> canExit();
    void openList();
    QCoro::Task<> deleteCurrent();

    // These accessors read guarded pointers and return null while the page does not exist.
    CommonFeedbackSubmitWidget* newForm() const { return newForm_; }
    CommonFeedbackListWidget* listView() const { return list_; }
    CommonFeedbackDetailWidget* detailView() const { return detail_; }
    CommonFeedbackSubmitWidget* followUpForm() const { return followUp_; }

private:
    void setPage(int page);
    void rebuild();
    void dropList();
    void dropDetail();
    void dropFollowUp();
    void openDetail(const QString& id);
    void openFollowUp(const QString& id, FeedbackType type);
    // Static, so it knows the panel only through `context`.
    static QCoro::Task<bool> confirmLeave(QWidget* context);
    static void cancelAll(std::vector<UiActionSubscription>& subs);

    FeedbackServices services_;
    std::function<void()> onClose_;
    std::function<void(CanExit)> registerCanExit_;
    int page_ = 0;
    // Empty means that no feedback is selected, which differs from an empty id string.
    std::optional<QString> detailFeedbackId_;
    std::optional<QString> followUpFeedbackId_;
    std::optional<FeedbackType> followUpType_;
    int followUpSequence_ = 0;

    QLabel* title_ = nullptr;
    QPushButton* action_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    // The entries start as null pointers.
    QWidget* slots_[4] = {};
    QPointer<CommonFeedbackSubmitWidget> newForm_;
    QPointer<CommonFeedbackListWidget> list_;
    QPointer<CommonFeedbackDetailWidget> detail_;
    QPointer<CommonFeedbackSubmitWidget> followUp_;
    QPointer<CommonFeedbackSubmitController> newFormController_;
    QPointer<CommonFeedbackListController> listController_;
    QPointer<CommonFeedbackDetailController> detailController_;
    QPointer<CommonFeedbackSubmitController> followUpController_;
    std::vector<UiActionSubscription> newFormSubs_;
    std::vector<UiActionSubscription> listSubs_;
    std::vector<UiActionSubscription> detailSubs_;
    std::vector<UiActionSubscription> followUpSubs_;
};

}  // namespace doro
