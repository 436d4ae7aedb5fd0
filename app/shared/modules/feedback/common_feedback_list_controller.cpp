/*
 * Loads the account's feedback summaries and keeps them unfiltered; visible() applies the current
 * filter on each call, so changing the filter needs no new request. load() stores the items before
 * it changes the version and state, which makes a redraw from either see the new list.
 */
#include "shared/modules/feedback/common_feedback_list_controller.h"

#include "kit/async.h"

#include <QPointer>

namespace doro {

CommonFeedbackListController::CommonFeedbackListController(net::GrpcClient* client, kit::Clock& clock)
    : repository_(std::make_shared<net::GrpcFeedbackRepository>(client, clock)) {}

CommonFeedbackListController::~CommonFeedbackListController() = default;

void CommonFeedbackListController::init() { kit::spawn(load(), QStringLiteral("feedback list load")); }

QCoro::Task<> CommonFeedbackListController::load() {
    const auto repo = repository_;
    QPointer<CommonFeedbackListController> self(this);
    state = LoadState::loading;
    try {
        QList<Summary> answer = co_await repo->list();
        if (!self) co_return;
        items_ = std::move(answer);
        itemsVersion = itemsVersion.value() + 1;
        state = LoadState::data;
    } catch (...) {
        // A failed load leaves the earlier items and version as they were.
        if (self) state = LoadState::error;
    }
}

QList<CommonFeedbackListController::Summary> CommonFeedbackListController::visible() const {
    if (filter.value() == FeedbackFilter::all) return items_;
    // Past the check for all, one flag is enough: pending selects the items whose replied is
    // false. Of three items with one replied, pending gives two, in their stored order.
    const bool replied = filter.value() == FeedbackFilter::replied;
    QList<Summary> out;
    for (const auto& s : items_)
        if (s.replied == replied) out << s;
    return out;
}

void CommonFeedbackListController::openDetail(const QString& id) {
    emitUiAction(UiActionType::commonNavigate, QStringLiteral("/feedback_detail"), id);
}

}  // namespace doro
