#pragma once

#include "shared/models/feedback_item.h"

#include "manager/v25/client.pb.h"

#include <QList>

// The feedback messages the client reads as the app's values.
namespace net {

FeedbackFile toFeedbackFile(const manager::v25::client::File_Summary& message);
QList<FeedbackSummary> toFeedbackSummaries(const manager::v25::client::Feedback_List& message);
FeedbackItem toFeedbackItem(const manager::v25::client::Feedback& message);

}  // namespace net
