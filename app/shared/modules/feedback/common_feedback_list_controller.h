#pragma once

#include "shared/base/base_controller.h"
#include "shared/net/repositories/feedback_repository.h"

#include "kit/reactive.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace doro {

enum class FeedbackFilter { all, pending, replied };
enum class LoadState { loading, data, error };

// The account's feedback, filtered on the client by whether an administrator replied.
class CommonFeedbackListController : public BaseController {
    Q_OBJECT
public:
    using Summary = FeedbackSummary;

    CommonFeedbackListController(net::GrpcClient* client, kit::Clock& clock);
    ~CommonFeedbackListController() override;

    kit::Rx<FeedbackFilter> filter{FeedbackFilter::all};
    kit::Rx<LoadState> state{LoadState::loading};
    // Notified after every load that replaced the items.
    kit::Rx<int> itemsVersion{0};
    const QList<Summary>& items() const { return items_; }
    QList<Summary> visible() const;

    QCoro::Task<> load();
    void onFilterChanged(FeedbackFilter value) { filter = value; }
    void openDetail(const QString& id);

protected:
    void init() override;
    void close() override {}

private:
    // Shared with the calls in flight, which may outlive the controller.
    std::shared_ptr<net::GrpcFeedbackRepository> repository_;
    QList<Summary> items_;
};

}  // namespace doro
