/*
 * Turns feedback messages into the app's values, a whole thread at a time or as a flat list.
 * toFeedbackItem() converts its own files and log part with toFiles() and logInfoOf(), then each
 * reply with toReply(), which uses the same two helpers. The summaries carry no files, log part or
 * replies.
 */
#include "shared/net/repositories/feedback_mapping.h"

#include "shared/net/repositories/proto_text.h"

namespace net {
namespace {

namespace pb = manager::v25::client;

QList<FeedbackFile> toFiles(const google::protobuf::RepeatedPtrField<pb::File_Summary>& files) {
    QList<FeedbackFile> out;
    out.reserve(files.size());
    for (const auto& f : files) out.append(toFeedbackFile(f));
    return out;
}

// None when the message has no log part.
template <class Message>
std::optional<FeedbackLogInfo> logInfoOf(const Message& m) {
    // Without this presence check an absent log part would read as a default message and show up
    // as a log with empty times.
    if (!m.has_log_info()) return std::nullopt;
    const pb::Feedback_LogRes& log = m.log_info();
    return FeedbackLogInfo{fromProto(log.start_time()), fromProto(log.end_time()), log.expired()};
}

FeedbackReply toReply(const pb::Feedback_Reply& m) {
    FeedbackReply r;
    r.createdAt = fromProto(m.created_at());
    r.content = fromProto(m.content());
    r.files = toFiles(m.files());
    r.logInfo = logInfoOf(m);
    r.fromAdmin = m.from_admin();
    return r;
}

}  // namespace

FeedbackFile toFeedbackFile(const pb::File_Summary& m) {
    // Filled by position: id and name both come from fromProto(), so swapping them would still
    // compile.
    return FeedbackFile{fromProto(m.id()), fromProto(m.name()), m.exists()};
}

QList<FeedbackSummary> toFeedbackSummaries(const pb::Feedback_List& m) {
    QList<FeedbackSummary> out;
    out.reserve(m.feedbacks_size());
    for (const auto& s : m.feedbacks())
        out.append(FeedbackSummary{fromProto(s.id()), fromProto(s.created_at()), s.type(), fromProto(s.content()),
                                   s.replied()});
    return out;
}

FeedbackItem toFeedbackItem(const pb::Feedback& m) {
    FeedbackItem f;
    f.id = fromProto(m.id());
    f.createdAt = fromProto(m.created_at());
    f.type = m.type();
    f.content = fromProto(m.content());
    f.files = toFiles(m.files());
    f.logInfo = logInfoOf(m);
    f.replies.reserve(m.replies_size());
    for (const auto& r : m.replies()) f.replies.append(toReply(r));
    f.replied = m.replied();
    return f;
}

}  // namespace net
