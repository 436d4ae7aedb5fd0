/*
 * Checks how the manager's feedback messages are read, both as the short summaries of the list and
 * as the full item with its files, replies and log window. There is no way back here. Log
 * information is optional on the item and on each reply, and its presence alone carries meaning.
 */
#include "shared/net/repositories/feedback_mapping.h"

#include <gtest/gtest.h>

namespace {

namespace pb = manager::v25::client;

// Appends to whichever file list it is given, so it serves the feedback's own files and those of a
// reply. The container owns the new element.
void addFile(google::protobuf::RepeatedPtrField<pb::File_Summary>* files, const char* id, const char* name,
             bool exists) {
    pb::File_Summary* f = files->Add();
    f->set_id(id);
    f->set_name(name);
    f->set_exists(exists);
}

TEST(FeedbackMapping, TheListKeepsItsOrderAndEveryField) {
    pb::Feedback::List list;
    pb::Feedback::List::Summary* s = list.add_feedbacks();
    s->set_id("fb-1");
    s->set_created_at("2026-12-12T08:00:00+08:00");
    s->set_type(3);
    s->set_content("连接断开");
    s->set_replied(true);
    list.add_feedbacks()->set_id("fb-2");

    const QList<FeedbackSummary> out = net::toFeedbackSummaries(list);
    ASSERT_EQ(out.size(), 2);
    // The braces fill the summary by position: id, creation time, type, content, replied.
    EXPECT_EQ(out[0], (FeedbackSummary{"fb-1", "2026-12-12T08:00:00+08:00", 3, QStringLiteral("连接断开"), true}));
    EXPECT_EQ(out[1], (FeedbackSummary{"fb-2", {}, 0, {}, false}));
    EXPECT_TRUE(net::toFeedbackSummaries(pb::Feedback::List{}).isEmpty());
}

TEST(FeedbackMapping, TheDetailCarriesFilesRepliesAndLogPresence) {
    pb::Feedback m;
    m.set_id("fb-1");
    m.set_created_at("2026-12-12T08:00:00+08:00");
    m.set_type(1);
    m.set_content("hello");
    m.set_replied(true);
    addFile(m.mutable_files(), "f-1", "one.png", true);
    // A file that no longer exists stays in the list with its flag false; the mapping does not
    // filter it out.
    addFile(m.mutable_files(), "f-2", "two.png", false);
    m.mutable_log_info()->set_start_time("2026-12-11T00:00:00+08:00");
    m.mutable_log_info()->set_end_time("2026-12-12T00:00:00+08:00");
    m.mutable_log_info()->set_expired(true);
    pb::Feedback::Reply* admin = m.add_replies();
    admin->set_created_at("2026-12-13T09:30:00+08:00");
    admin->set_content("fixed");
    admin->set_from_admin(true);
    addFile(admin->mutable_files(), "f-3", "three.png", true);
    pb::Feedback::Reply* user = m.add_replies();
    user->set_content("thanks");
    user->mutable_log_info();  // logs sent, their window left out

    const FeedbackItem f = net::toFeedbackItem(m);
    EXPECT_EQ(f.id, QStringLiteral("fb-1"));
    EXPECT_EQ(f.createdAt, QStringLiteral("2026-12-12T08:00:00+08:00"));
    EXPECT_EQ(f.type, 1);
    EXPECT_EQ(f.content, QStringLiteral("hello"));
    EXPECT_TRUE(f.replied);
    EXPECT_EQ(f.files, (QList<FeedbackFile>{{"f-1", "one.png", true}, {"f-2", "two.png", false}}));
    // An empty optional never equals a value, so this comparison also proves that the log
    // information is present.
    EXPECT_EQ(f.logInfo, (FeedbackLogInfo{"2026-12-11T00:00:00+08:00", "2026-12-12T00:00:00+08:00", true}));
    ASSERT_EQ(f.replies.size(), 2);
    EXPECT_EQ(f.replies[0].createdAt, QStringLiteral("2026-12-13T09:30:00+08:00"));
    EXPECT_EQ(f.replies[0].content, QStringLiteral("fixed"));
    EXPECT_TRUE(f.replies[0].fromAdmin);
    EXPECT_EQ(f.replies[0].files, (QList<FeedbackFile>{{"f-3", "three.png", true}}));
    // The two replies show the difference that must be kept: the first has no log part and gives
    // an empty optional, the second has an empty part and gives a default FeedbackLogInfo.
    EXPECT_FALSE(f.replies[0].logInfo.has_value());
    EXPECT_FALSE(f.replies[1].fromAdmin);
    EXPECT_EQ(f.replies[1].logInfo, FeedbackLogInfo{});

    // An empty message leaves the item's own log information unset too, as it does in a default
    // item.
    EXPECT_EQ(net::toFeedbackItem(pb::Feedback{}), FeedbackItem{});
}

}  // namespace
