/*
 * Drives the feedback repository against an in-process fake manager and checks both ends of a
 * call: what the caller gets back, and what the fake stored or received. The tests await
 * repository tasks to their end, with expected failures turned into text by failureOf(), so they
 * run as plain sequential code. Within a test the fake keeps its files, feedback entries, injected
 * faults and call record from step to step, which is why the record is cleared before a count that
 * must start at zero. The last group needs no manager: it calls the static request builder with a
 * fixed time and compares the resulting fields.
 */
#include "feedback_fixture.h"

#include "shared/common/utils/log/log_utils.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTimeZone>

using namespace feedbacktest;
using Reply = FakeManager::Reply;

namespace {

// Gives the same bytes for the same size and seed, so a failing comparison can be repeated. The
// array starts uninitialised, and the loop has to write all n positions before it is read; n = 0
// gives an empty array.
QByteArray randomBytes(qsizetype n, quint32 seed) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < n; ++i) out[i] = char(gen.bounded(256));
    return out;
}

// Lower-case hex, the form in which the fake keeps the checksum of a stored file.
std::string md5(const QByteArray& b) {
    return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex().toStdString();
}

class FeedbackRepositoryTest : public FeedbackFixture {};

// The sizes stand on both sides of the chunk limit of 262144 bytes: exactly 262144 stays one chunk
// with no empty one after it, and 262145 becomes 262144 + 1. An empty file sends no chunk at all,
// yet it must still be stored under its name with the checksum of empty content.
TEST_F(FeedbackRepositoryTest, UploadsArriveWholeInChunksOfTheFixedSize) {
    const struct {
        qsizetype size;
        std::vector<size_t> chunks;
    } cases[] = {
        {0, {}}, {1, {1}}, {262144, {262144}}, {262145, {262144, 1}}, {3 * 262144 + 7, {262144, 262144, 262144, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The seed follows the size, so the cases differ in content as well as in length.
        const QByteArray content = randomBytes(c.size, quint32(c.size) + 1);
        const QString id = QCoro::waitFor(repo->uploadFile(content, QStringLiteral("a.bin")));
        const auto files = flows->files();
        // Stops here when the returned id is unknown, because at() below would throw instead of
        // giving a readable failure.
        ASSERT_TRUE(files.count(id.toStdString()));
        const auto& stored = files.at(id.toStdString());
        EXPECT_EQ(stored.name, "a.bin");
        EXPECT_EQ(stored.md5, md5(content));
        EXPECT_EQ(stored.content, content.toStdString());
        EXPECT_EQ(stored.chunkSizes, c.chunks);
    }
}

// The cap is inclusive: 5242880 bytes (5 x 1024 x 1024) go through and one byte more is refused.
// The refusal happens before the call is made, so the manager sees nothing of it.
TEST_F(FeedbackRepositoryTest, ImagesUpToTheCapAreSentAboveItNothingIs) {
    const QString atCap = writeFile(QStringLiteral("at-cap.png"), randomBytes(5242880, 7));
    const QString above = writeFile(QStringLiteral("above.png"), randomBytes(5242881, 8));

    const QString id = QCoro::waitFor(repo->uploadImage(atCap));
    const auto stored = flows->files().at(id.toStdString());
    EXPECT_EQ(stored.name, "at-cap.png");  // the base name, never the local path
    EXPECT_EQ(stored.content.size(), 5242880u);

    // The accepted upload above is already in the call record; without this the count of 0 below
    // could not hold.
    manager->clearCalls();
    EXPECT_EQ(failureOf(repo->uploadImage(above)), QStringLiteral("image too large"));
    EXPECT_EQ(manager->callCount("UploadFile"), 0);

    // A path that cannot be read ends the task with an error, again before any call.
    EXPECT_TRUE(failureOf(repo->uploadImage(dir.filePath(QStringLiteral("missing.png")))).has_value());
    EXPECT_EQ(manager->callCount("UploadFile"), 0);
}

// 300000 bytes make two chunks, 262144 and 37856, and with one further frame an attempt has 3
// requests. Finding 3 in both attempts shows that the retry starts from the beginning rather than
// continuing a half-used stream.
TEST_F(FeedbackRepositoryTest, ARetriedUploadSendsFreshFramesAndARefusedOneFails) {
    // The first attempt fails with a retryable status; the wrapper's retry sends everything again.
    manager->queueReply("UploadFile", Reply::error(grpc::StatusCode::UNAVAILABLE, "busy"));
    const QByteArray content = randomBytes(300000, 3);
    const QString id = QCoro::waitFor(repo->uploadFile(content, QStringLiteral("r.bin")));
    const auto calls = manager->calls("UploadFile");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].requests.size(), 3u);
    EXPECT_EQ(calls[1].requests.size(), 3u);
    EXPECT_EQ(flows->files().at(id.toStdString()).content, content.toStdString());

    // Set after the retry has been checked, since the fault stays on for later uploads.
    flows->setUploadFails(true);
    EXPECT_TRUE(failureOf(repo->uploadFile(content, QStringLiteral("r.bin"))).has_value());
}

// The stored file stays the same throughout and just the fault changes between downloads, so a
// different outcome comes from the fault alone.
TEST_F(FeedbackRepositoryTest, DownloadsAreVerifiedAndTheirFaultsReachTheCaller) {
    const QByteArray content = randomBytes(600000, 11);
    const std::string id = flows->storeFile("big.bin", content.toStdString());
    const QString qid = QString::fromStdString(id);

    EXPECT_EQ(QCoro::waitFor(repo->downloadFile(qid, QStringLiteral("fb-1"), false)), content);
    // Takes the latest call's first request. The cast is unchecked, so the type has to match the
    // method named in calls().
    const auto req = std::static_pointer_cast<pb::File::DownloadReq>(manager->calls("DownloadFile").back().requests[0]);
    EXPECT_EQ(req->access_token(), app.accessToken.toStdString());
    EXPECT_EQ(req->module(), pb::File::DownloadReq::MODULE_FEEDBACK);
    EXPECT_EQ(req->module_id(), "fb-1");
    EXPECT_FALSE(req->compressed());

    // The bytes arrive, but their checksum differs from the announced one; the caller gets an
    // error and no content.
    flows->setDownloadFault(FeedbackFlows::DownloadFault::wrongMd5);
    EXPECT_EQ(failureOf(repo->downloadFile(qid, QStringLiteral("fb-1"), false)), QStringLiteral("md5 mismatch"));

    flows->setDownloadFault(FeedbackFlows::DownloadFault::metadataOnly);
    // A stream that ends after its metadata counts as an empty file, not as an error.
    EXPECT_TRUE(QCoro::waitFor(repo->downloadFile(qid, QStringLiteral("fb-1"), false)).isEmpty());

    flows->setDownloadFault(FeedbackFlows::DownloadFault::cutStream);
    // The "net: " prefix is added by failureOf() for a NetException, so it tells a transport fault
    // from a checksum error, which arrives as a FeedbackApiException without a prefix.
    const auto cut = failureOf(repo->downloadFile(qid, QStringLiteral("fb-1"), false));
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->startsWith(QStringLiteral("net: "))) << cut->toStdString();
    EXPECT_TRUE(cut->contains(QStringLiteral("stream cut"))) << cut->toStdString();

    // Not wrapped: no retry.
    manager->clearCalls();
    // The fault is taken away first, so the failure below comes from the unknown id and not from
    // the cut stream.
    flows->setDownloadFault(FeedbackFlows::DownloadFault::none);
    EXPECT_TRUE(failureOf(repo->downloadFile(QStringLiteral("nope"), QStringLiteral("fb-1"), true)).has_value());
    EXPECT_EQ(manager->callCount("DownloadFile"), 1);
}

// One entry goes through its whole life here: created, listed, answered, read in detail, deleted.
// The steps build on each other, as the id from the list is needed for the reply, the detail and
// the removal.
TEST_F(FeedbackRepositoryTest, TheStoreAnswersCreateReplyListDetailAndDelete) {
    net::FeedbackDraft draft;
    draft.type = net::FeedbackType::fault;
    draft.content = QStringLiteral("  it broke  ");
    auto shot = std::make_shared<doro::UploadItem>();
    shot->status = doro::UploadStatus::success;
    shot->fileId = QCoro::waitFor(repo->uploadFile("png", QStringLiteral("s.png")));
    // This item has a file id although its upload failed. The request must therefore pick images
    // by status; going by the presence of an id would send "stale" too.
    auto failed = std::make_shared<doro::UploadItem>();
    failed->status = doro::UploadStatus::failed;
    failed->fileId = QStringLiteral("stale");
    draft.images = {shot, failed};
    QCoro::waitFor(repo->submit(draft));

    const auto sent =
        std::static_pointer_cast<pb::Feedback::CreateReq>(manager->calls("CreateFeedback")[0].requests[0]);
    // An empty feedback id marks a new entry; the surrounding blanks of the draft's content are
    // gone by the time it is sent.
    EXPECT_EQ(sent->feedback_id(), "");
    EXPECT_EQ(sent->type(), 3);
    EXPECT_EQ(sent->content(), "it broke");
    ASSERT_EQ(sent->files_size(), 1);
    EXPECT_EQ(QString::fromStdString(sent->files(0)), *shot->fileId);
    EXPECT_FALSE(sent->has_log_info());

    const auto list = QCoro::waitFor(repo->list());
    ASSERT_EQ(list.size(), 1);
    const QString id = list[0].id;

    manager->clearCalls();
    // A reply without a parent is refused locally, so ReplyFeedback must stay at 0 calls.
    draft.parentFeedbackId.reset();
    EXPECT_EQ(failureOf(repo->reply(draft)), QStringLiteral("reply requires feedbackId"));
    EXPECT_EQ(manager->callCount("ReplyFeedback"), 0);
    draft.parentFeedbackId = id;
    draft.content = QStringLiteral("more");
    QCoro::waitFor(repo->reply(draft));
    const auto detail = QCoro::waitFor(repo->detail(id));
    ASSERT_EQ(detail.replies.size(), 1);
    EXPECT_EQ(detail.replies[0].content, "more");
    EXPECT_TRUE(detail.files.at(0).exists);

    // The API log shows the create and reply requests hidden.
    int createLines = 0;
    for (const QString& line : apiLog) {
        if (!line.contains(QStringLiteral("createFeedback")) && !line.contains(QStringLiteral("replyFeedback")))
            continue;
        // Counts the create and the reply lines together. The check after the loop keeps the test
        // from passing merely because no such line was logged.
        ++createLines;
        EXPECT_FALSE(line.contains(QStringLiteral("it broke"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("more"))) << line.toStdString();
    }
    EXPECT_GT(createLines, 0);

    QCoro::waitFor(repo->remove(id));
    EXPECT_TRUE(QCoro::waitFor(repo->list()).isEmpty());
    EXPECT_TRUE(failureOf(repo->detail(id)).has_value());

    // Replaces the list handler for the rest of the test. A refused list must end in an error, so
    // that it cannot be mistaken for the empty list seen after the deletion.
    manager->setHandler("ListFeedbacksUnderAccount",
                        [](const FakeManager::Call&) { return Reply::error(grpc::StatusCode::INVALID_ARGUMENT, ""); });
    EXPECT_TRUE(failureOf(repo->list()).has_value());
}

TEST_F(FeedbackRepositoryTest, TheLogExportIsSentSanitisedAndABlankOneIsNot) {
    QTemporaryDir logDir;
    doro::LogUtils logs(logDir.path());
    // File logging has to be running before the line is written, and the pending writes have to be
    // finished before the export; otherwise the export could miss the line.
    ASSERT_TRUE(QCoro::waitFor(logs.initFileLogging()));
    // A separate repository, because the fixture's one is built without a log source.
    net::GrpcFeedbackRepository withLogs(client.get(), kit::Clock::instance(), &logs);
    logs.info(QStringLiteral("connect failed token=secret-test-token-123 host=10.1.2.3"), QStringLiteral("vpn"));
    QCoro::waitFor(logs.waitForPendingWrites());

    // The 3 is the range in days and comes back in the file name as "3d".
    const QStringList ids = QCoro::waitFor(withLogs.uploadLogFiles(3));
    ASSERT_EQ(ids.size(), 1);
    const auto stored = flows->files().at(ids[0].toStdString());
    EXPECT_EQ(stored.name, "feedback-logs-3d.txt");
    EXPECT_NE(stored.content.find("DORO feedback log export"), std::string::npos);
    EXPECT_NE(stored.content.find("connect failed"), std::string::npos);
    // The secret's value must be gone while the message around it stays, so dropping the whole
    // line would fail the check above.
    EXPECT_EQ(stored.content.find("secret-test-token-123"), std::string::npos);
}

// The window runs from local midnight, range - 1 days before today, to the midnight after today.
// Range 3 on 30 March gives 28 March 00:00+01:00 to 31 March 00:00+02:00. Subtracting 72 hours
// from that end would give 27 March 23:00, so the days must be counted on the calendar. Range 0
// gives the same window as 1.
TEST(FeedbackCreateRequest, TheLogWindowIsWholeLocalDaysAcrossADaylightSavingChange) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    net::FeedbackDraft draft;
    draft.type = net::FeedbackType::fault;
    draft.attachLog = true;
    draft.logFileIds = {QStringLiteral("log-1")};
    draft.logExpireDays = 30;
    const struct {
        int range;
        QDateTime now;
        const char* start;
        const char* end;
    } cases[] = {
        // Summer time began on 29 March 2026.
        {3, QDateTime(QDate(2026, 3, 30), QTime(15, 0), berlin), "2026-03-28T00:00:00+01:00",
         "2026-03-31T00:00:00+02:00"},
        {1, QDateTime(QDate(2026, 3, 30), QTime(0, 0), berlin), "2026-03-30T00:00:00+02:00",
         "2026-03-31T00:00:00+02:00"},
        {0, QDateTime(QDate(2026, 12, 14), QTime(23, 59), QTimeZone("Asia/Shanghai")), "2026-12-14T00:00:00+08:00",
         "2026-12-15T00:00:00+08:00"},
        {7, QDateTime(QDate(2026, 6, 1), QTime(9, 0), QTimeZone("America/New_York")), "2026-05-26T00:00:00-04:00",
         "2026-06-02T00:00:00-04:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        draft.logRangeDays = c.range;
        const auto req = net::GrpcFeedbackRepository::buildCreateReq(draft, QString(), c.now);
        ASSERT_TRUE(req.has_log_info());
        EXPECT_EQ(req.log_info().start_time(), c.start);
        EXPECT_EQ(req.log_info().end_time(), c.end);
        EXPECT_EQ(req.log_info().expire_days(), 30);
        EXPECT_EQ(req.log_info().files(0), "log-1");
    }
    // Type codes, and no log information without log ids or without the switch.
    const struct {
        // The first row has the switch on but no ids, the second has ids but the switch off; the
        // log block needs both, as in the third.
        net::FeedbackType type;
        bool attach;
        QStringList ids;
        int code;
        bool log;
    } more[] = {
        {net::FeedbackType::suggestion, true, {}, 2, false},
        {net::FeedbackType::other, false, {QStringLiteral("x")}, 1, false},
        {net::FeedbackType::fault, true, {QStringLiteral("x")}, 3, true},
    };
    for (const auto& m : more) {
        draft.type = m.type;
        draft.attachLog = m.attach;
        draft.logFileIds = m.ids;
        const auto req = net::GrpcFeedbackRepository::buildCreateReq(draft, QStringLiteral("p"), cases[0].now);
        EXPECT_EQ(req.type(), m.code);
        EXPECT_EQ(req.has_log_info(), m.log);
        EXPECT_EQ(req.feedback_id(), "p");
    }
    // Codes and types are not a strict round trip: a suggestion is sent as 2, while 0 is also read
    // as a suggestion.
    EXPECT_EQ(net::feedbackTypeFromCode(0), net::FeedbackType::suggestion);
    EXPECT_EQ(net::feedbackTypeFromCode(3), net::FeedbackType::fault);
    EXPECT_EQ(net::feedbackTypeFromCode(1), net::FeedbackType::other);
    // The prefix keeps the first 8 characters of the id, so an 11-character id is cut and one of
    // exactly 8 stays whole. The flag chooses "thumb" or "full".
    EXPECT_EQ(net::GrpcFeedbackRepository::downloadPrefix(QStringLiteral("abcdefghijk"), true),
              QStringLiteral("[abcdefgh] thumb"));
    EXPECT_EQ(net::GrpcFeedbackRepository::downloadPrefix(QStringLiteral("abcdefgh"), false),
              QStringLiteral("[abcdefgh] full"));
}

}  // namespace
