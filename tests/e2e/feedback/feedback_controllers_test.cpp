/*
 * Drives the submit, list and detail controllers of the feedback pages against a fake backend, and
 * checks the helpers for form limits and image headers. A controller shows its results in
 * observable values and in actions raised on its bus, which a log collects as text in the order
 * they come. The tests compare that log with expected lines and look at the requests the manager
 * recorded, so several clear the log just before the step they examine.
 */
#include "feedback_fixture.h"
#include "pump.h"

#include "shared/common/utils/log/log_utils.h"
#include "shared/modules/feedback/common_feedback_detail_controller.h"
#include "shared/modules/feedback/common_feedback_list_controller.h"
#include "shared/modules/feedback/common_feedback_submit_controller.h"
#include "shared/modules/feedback/feedback_form_limits.h"
#include "shared/modules/feedback/feedback_image_info.h"

#include "kit/async.h"
#include "kit/clock.h"

#include <QBuffer>
#include <QImage>

using namespace feedbacktest;
using namespace doro;
using Reply = FakeManager::Reply;

namespace {

// The UI actions a controller raised, as "type:data1".
struct ActionLog {
    QStringList lines;
    char owner = 0;
    // Can be called for several controllers, whose actions then share one list. The handlers keep
    // a pointer to this log, so it must stay at its address while a watched controller can raise
    // actions.
    void watch(BaseController& c) {
        const std::pair<UiActionType, const char*> types[] = {{UiActionType::commonShowToast, "toast"},
                                                              {UiActionType::commonLoading, "loading"},
                                                              {UiActionType::commonNavigate, "navigate"},
                                                              {UiActionType::feedbackRequestExit, "exit"}};
        for (const auto& [type, name] : types) {
            // Copied into the handler, which outlives the loop. A boolean true is logged as
            // "loading:true", and an action without data as "exit:" with nothing after the colon.
            const QString n = QString::fromLatin1(name);
            c.uiActionBus.on(
                type,
                [this, n](const QVariant& d1, const QVariant&, const QVariant&) { lines << n + u':' + d1.toString(); },
                &owner);
        }
    }
};

net::FeedbackDraft draftOf(net::FeedbackType type, const QString& content) {
    net::FeedbackDraft d;
    d.type = type;
    d.content = content;
    return d;
}

QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

class SubmitControllerTest : public FeedbackFixture {
protected:
    void SetUp() override { FeedbackFixture::SetUp(); }
    // Watches before onInit, so that actions raised during initialisation are logged too.
    std::unique_ptr<CommonFeedbackSubmitController> make(CommonFeedbackSubmitConfig config = {}) {
        auto c =
            std::make_unique<CommonFeedbackSubmitController>(config, nullptr, client.get(), kit::Clock::instance());
        actions.watch(*c);
        c->onInit();
        return c;
    }
    static void settle(const std::function<bool()>& done) { dorotest::pumpUntil(done, 15000); }
    std::vector<pb::Feedback::CreateReq> created() const {
        std::vector<pb::Feedback::CreateReq> out;
        for (const auto& c : manager->calls("CreateFeedback"))
            out.push_back(dynamic_cast<const pb::Feedback::CreateReq&>(*c.requests[0]));
        return out;
    }
    ActionLog actions;
};

TEST_F(SubmitControllerTest, SubmitRefusesBlankThenUploadingThenFailedScreenshots) {
    auto c = make();
    // Blank text sets the inline error and raises no action; the next change of the text clears
    // it.
    c->onContentChanged(QStringLiteral("   "));
    EXPECT_FALSE(QCoro::waitFor(c->submit()));
    EXPECT_EQ(c->errorText.value(), QStringLiteral("feedbackDescriptionRequired"));
    EXPECT_TRUE(actions.lines.isEmpty());
    c->onContentChanged(QStringLiteral("x"));
    EXPECT_TRUE(c->errorText.value().isEmpty());

    // A new item starts as uploading. With both items present the wait message wins, and removing
    // the first one exposes the check for failed uploads.
    auto uploading = std::make_shared<UploadItem>();
    auto failed = std::make_shared<UploadItem>();
    failed->status = UploadStatus::failed;
    c->images.assign({uploading, failed});
    EXPECT_FALSE(QCoro::waitFor(c->submit()));
    EXPECT_EQ(actions.lines.last(), QStringLiteral("toast:feedbackImageUploadingWait"));
    c->removeImage(0);
    EXPECT_FALSE(QCoro::waitFor(c->submit()));
    EXPECT_EQ(actions.lines.last(), QStringLiteral("toast:feedbackImageHasFailed"));
    c->removeImage(0);
    // The list is empty by now, so -1 and 0 are both out of range and must be ignored.
    c->removeImage(-1);
    c->removeImage(0);
    EXPECT_TRUE(QCoro::waitFor(c->submit()));
    EXPECT_EQ(created().size(), 1u);
    EXPECT_EQ(manager->callCount("UploadFile"), 0);
}

TEST_F(SubmitControllerTest, BatchesUploadOneAfterAnotherSkipRemovedItemsAndKeepTheLimit) {
    auto c = make();
    QStringList paths;
    for (int i = 0; i < 7; ++i) paths << writeFile(QStringLiteral("s%1.png").arg(i), png(10 + i, 10));
    // Used up by the first upload, s0.png; later uploads get the normal answer.
    manager->queueReply("UploadFile", Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "refused"));

    // All three items are in the list as soon as the call returns, before the uploads have
    // finished, so one can be removed while it waits for its turn.
    auto batch = c->onImagesPicked(paths.mid(0, 3));
    // The second item goes before its turn.
    ASSERT_EQ(c->images.size(), 3);
    // Keeps the item alive after its removal, so its status can still be read.
    const UploadItemPtr second = c->images.at(1);
    c->removeImage(1);
    QCoro::waitFor(std::move(batch));
    ASSERT_EQ(c->images.size(), 2);
    EXPECT_EQ(c->images.at(0)->status, UploadStatus::failed);
    EXPECT_EQ(c->images.at(1)->status, UploadStatus::success);
    EXPECT_EQ(second->status, UploadStatus::uploading);  // skipped, never sent
    const auto calls = manager->calls("UploadFile");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(dynamic_cast<const pb::File&>(*calls[1].requests[0]).metadata().file_name(), "s2.png");

    // The queued refusal is spent, so the same item now succeeds.
    QCoro::waitFor(c->retryImage(0));
    EXPECT_EQ(c->images.at(0)->status, UploadStatus::success);
    QCoro::waitFor(c->retryImage(5));

    // 2 held: a batch of 7 adds only 3; then the limit toast.
    QCoro::waitFor(c->onImagesPicked(paths));
    EXPECT_EQ(c->images.size(), 5);
    actions.lines.clear();
    QCoro::waitFor(c->onImagesPicked(paths));
    EXPECT_EQ(actions.lines, QStringList{QStringLiteral("toast:feedbackScreenshotLimit")});

    c->onContentChanged(QStringLiteral("five shots"));
    EXPECT_TRUE(QCoro::waitFor(c->submit()));
    const auto sent = created();
    ASSERT_EQ(sent.size(), 1u);
    // One request carries all five, among them the one that was retried.
    EXPECT_EQ(sent[0].files_size(), 5);
}

TEST_F(SubmitControllerTest, LogsGoUpAtSubmitOnlyForAFaultThatKeepsTheSwitchOn) {
    // The controller's repository exports the process logger's files.
    doro::logUtil().info(QStringLiteral("fault context line"), QStringLiteral("vpn"));
    auto c = make();
    c->onTypeChanged(FeedbackType::fault);
    c->onContentChanged(QStringLiteral("broken"));

    // Confirming the dialog uploads nothing; switching off and discarding leave nothing behind.
    EXPECT_TRUE(QCoro::waitFor(c->uploadLogFiles(30, 3)));
    // The arguments above are the days until expiry (30) and the days of log to cover (3); they
    // are only stored until submit.
    EXPECT_TRUE(c->logEnabled.value());
    EXPECT_EQ(c->logRangeDays.value(), 3);
    EXPECT_EQ(c->logExpireDays.value(), 30);
    EXPECT_TRUE(c->isDirty());
    EXPECT_EQ(manager->callCount("UploadFile"), 0);
    // Turns the switch off but keeps the chosen range of 3 days.
    c->closeLog();
    EXPECT_FALSE(c->logEnabled.value());
    EXPECT_EQ(c->logRangeDays.value(), 3);
    EXPECT_EQ(manager->callCount("UploadFile"), 0);

    // Another type hides the log: no upload, no log information.
    QCoro::waitFor(c->uploadLogFiles(7, 1));
    // The switch stays on although this type hides the log, so going back to fault brings it back
    // with 7 and 1.
    c->onTypeChanged(FeedbackType::suggestion);
    EXPECT_TRUE(c->logEnabled.value());
    EXPECT_TRUE(QCoro::waitFor(c->submit()));
    EXPECT_EQ(manager->callCount("UploadFile"), 0);
    EXPECT_FALSE(created().back().has_log_info());

    // A failed log upload sends nothing.
    c->onTypeChanged(FeedbackType::fault);
    // Text, switch and day choices survive a successful submit, so this attempt needs no new
    // input. The log is uploaded before the feedback is created, which is why the count of created
    // entries stays at 1.
    flows->setUploadFails(true);
    actions.lines.clear();
    EXPECT_FALSE(QCoro::waitFor(c->submit()));
    EXPECT_EQ(created().size(), 1u);
    EXPECT_TRUE(actions.lines.contains(QStringLiteral("toast:feedbackSubmitFailed")));
    EXPECT_FALSE(c->submitting.value());

    flows->setUploadFails(false);
    EXPECT_TRUE(QCoro::waitFor(c->submit()));
    const auto last = created().back();
    ASSERT_TRUE(last.has_log_info());
    // The expiry of 7 days travels in the request; the range of 1 day shows in the file name.
    EXPECT_EQ(last.log_info().expire_days(), 7);
    ASSERT_EQ(last.log_info().files_size(), 1);
    EXPECT_EQ(flows->files().at(last.log_info().files(0)).name, "feedback-logs-1d.txt");

    c->resetToDefault();
    EXPECT_FALSE(c->isDirty());
    EXPECT_EQ(c->type.value(), FeedbackType::suggestion);
}

TEST_F(SubmitControllerTest, AFollowUpKeepsItsTypeRepliesAndAsksToExit) {
    QCoro::waitFor(repo->submit(draftOf(net::FeedbackType::fault, QStringLiteral("first"))));
    const QString id = QString::fromStdString(flows->feedbacks()[0].id());
    auto c = make(CommonFeedbackSubmitConfig::followUp(id, FeedbackType::fault));
    EXPECT_EQ(c->type.value(), FeedbackType::fault);
    // The type of a follow-up is fixed by its config, so this change has no effect.
    c->onTypeChanged(FeedbackType::other);
    EXPECT_EQ(c->type.value(), FeedbackType::fault);
    EXPECT_TRUE(c->showLogSection());
    EXPECT_FALSE(QCoro::waitFor(c->submit()));
    EXPECT_EQ(c->errorText.value(), QStringLiteral("feedbackFollowUpRequired"));
    c->onContentChanged(QStringLiteral("  more detail "));
    EXPECT_TRUE(QCoro::waitFor(c->submit()));
    // An exact match, so it also shows that the refused submit above raised no action. Loading
    // ends last, after the request to exit.
    EXPECT_EQ(actions.lines,
              (QStringList{QStringLiteral("loading:true"), QStringLiteral("toast:feedbackFollowUpSuccess"),
                           QStringLiteral("exit:"), QStringLiteral("loading:false")}));
    // The text arrives without the blanks around it, as a reply to the first entry.
    EXPECT_EQ(flows->feedbacks()[0].replies(0).content(), "more detail");

    // Without a feedback id there is nothing to reply to, so valid text alone is not enough.
    auto orphan = make(CommonFeedbackSubmitConfig::followUp(QString(), FeedbackType::other));
    orphan->onContentChanged(QStringLiteral("x"));
    actions.lines.clear();
    EXPECT_FALSE(QCoro::waitFor(orphan->submit()));
    EXPECT_TRUE(actions.lines.contains(QStringLiteral("toast:feedbackFollowUpFailed")));
}

TEST_F(SubmitControllerTest, ListFiltersOnTheClientAndDetailDeletesAndDownloads) {
    for (const char* text : {"one", "two", "three"})
        QCoro::waitFor(repo->submit(draftOf(net::FeedbackType::other, QString::fromLatin1(text))));
    const auto stored = flows->feedbacks();
    // The answer makes "two" the only replied entry, so the filters split the three into 1 and 2.
    flows->addAdminReply(stored[1].id(), "answer");

    CommonFeedbackListController list(client.get(), kit::Clock::instance());
    actions.watch(list);
    list.onInit();
    settle([&] { return list.state.value() != LoadState::loading; });
    ASSERT_EQ(list.state.value(), LoadState::data);
    EXPECT_EQ(list.items().size(), 3);
    // Taken after the first load; an unchanged count later means that filtering used the items
    // already held.
    const int fetched = manager->callCount("ListFeedbacksUnderAccount");
    list.onFilterChanged(FeedbackFilter::replied);
    ASSERT_EQ(list.visible().size(), 1);
    EXPECT_EQ(list.visible()[0].content, "two");
    list.onFilterChanged(FeedbackFilter::pending);
    EXPECT_EQ(list.visible().size(), 2);
    EXPECT_EQ(manager->callCount("ListFeedbacksUnderAccount"), fetched);
    list.openDetail(QStringLiteral("x1"));
    EXPECT_EQ(actions.lines.last(), QStringLiteral("navigate:/feedback_detail"));

    const std::string shot = flows->storeFile("a.png", png(300, 200).toStdString());
    CommonFeedbackDetailController detail(QString::fromStdString(stored[1].id()), client.get(), kit::Clock::instance());
    actions.watch(detail);
    detail.onInit();
    settle([&] { return detail.state.value() != LoadState::loading; });
    ASSERT_EQ(detail.state.value(), LoadState::data);
    EXPECT_EQ(detail.feedback()->replies.size(), 1);
    const QByteArray full = QCoro::waitFor(detail.downloadImage(QString::fromStdString(shot)));
    EXPECT_EQ(FeedbackImageInfo::pixelSize(full), QSize(300, 200));
    // The thumbnail keeps the proportions: 300 x 200 scaled by 0.32 gives 96 x 64.
    const QByteArray thumb = QCoro::waitFor(detail.downloadImage(QString::fromStdString(shot), true));
    EXPECT_EQ(FeedbackImageInfo::pixelSize(thumb), QSize(96, 64));

    actions.lines.clear();
    QCoro::waitFor(detail.confirmDelete());
    EXPECT_EQ(actions.lines, (QStringList{QStringLiteral("loading:true"), QStringLiteral("toast:feedbackDeleteSuccess"),
                                          QStringLiteral("exit:"), QStringLiteral("loading:false")}));
    actions.lines.clear();
    // The entry is gone now, so a second deletion fails and says so.
    QCoro::waitFor(detail.confirmDelete());
    EXPECT_TRUE(actions.lines.contains(QStringLiteral("toast:feedbackDeleteFailed")));

    manager->setHandler("ListFeedbacksUnderAccount", [](const FakeManager::Call&) {
        return Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "down");
    });
    QCoro::waitFor(list.load());
    EXPECT_EQ(list.state.value(), LoadState::error);
    // The error state does not drop the items. They are still three, although one was deleted,
    // because no fetch has succeeded since.
    EXPECT_EQ(list.items().size(), 3);
}

TEST(FeedbackFormLimits, ExtensionsSizesAndLabels) {
    // Each case starts from the manager's extension list and byte limit. Extensions lose their
    // capitals and leading dot, and those that are not images are dropped; if none is left, the
    // four defaults apply. A limit of 0 or below means 5 MB, and 10485760 (10 MB) is cut to 5 MB,
    // while 1572864 / 1048576 gives 1.5 MB. Logs are allowed for an empty list or one that holds
    // "TXT"; ".txt" with its dot does not count.
    const struct {
        QStringList manager;
        qint64 max;
        QStringList allowed;
        const char* en;
        const char* zh;
        const char* sizeEn;
        const char* sizeZh;
        bool logs;
    } cases[] = {
        {{"PNG", ".Jpg", "pdf"}, 0, {"png", "jpg"}, "PNG and JPG", "PNG/JPG", "5 MB", "5MB", false},
        {{"pdf"},
         1572864,
         {"png", "jpg", "jpeg", "webp"},
         "PNG, JPG, JPEG, and WEBP",
         "PNG/JPG/JPEG/WEBP",
         "1.5 MB",
         "1.5MB",
         false},
        {{},
         10485760,
         {"png", "jpg", "jpeg", "webp"},
         "PNG, JPG, JPEG, and WEBP",
         "PNG/JPG/JPEG/WEBP",
         "5 MB",
         "5MB",
         true},
        {{"gif", "TXT"}, 2097152, {"gif"}, "GIF", "GIF", "2 MB", "2MB", true},
        {{".txt", "bmp"}, -1, {"bmp"}, "BMP", "BMP", "5 MB", "5MB", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        const QStringList allowed = FeedbackFormLimits::allowedExtensions(c.manager);
        EXPECT_EQ(allowed, c.allowed);
        EXPECT_EQ(FeedbackFormLimits::formatsLabel(allowed, false), QString::fromLatin1(c.en));
        EXPECT_EQ(FeedbackFormLimits::formatsLabel(allowed, true), QString::fromLatin1(c.zh));
        const qint64 max = FeedbackFormLimits::maxImageBytes(c.max);
        EXPECT_EQ(FeedbackFormLimits::sizeLabel(max, false), QString::fromLatin1(c.sizeEn));
        EXPECT_EQ(FeedbackFormLimits::sizeLabel(max, true), QString::fromLatin1(c.sizeZh));
        // Asks the manager's own list, because the filtered one no longer contains the text type.
        EXPECT_EQ(FeedbackFormLimits::canAttachLogs(c.manager), c.logs);
    }
    // The dot in the folder name does not count, and the result is in lower case.
    EXPECT_EQ(FeedbackFormLimits::extensionOf(QStringLiteral("/a.b/IMG.JPEG")), QStringLiteral("jpeg"));
    EXPECT_EQ(FeedbackFormLimits::extensionOf(QStringLiteral("noext")), QString());
}

// A PNG states its size in bytes 16 to 23, after the signature and the first chunk's header, so a
// prefix shorter than 24 bytes has none.
TEST(FeedbackImageInfo, HeaderSizesAndTruncatedBytes) {
    const QByteArray pngBytes = png(17, 9);
    EXPECT_EQ(FeedbackImageInfo::pixelSize(pngBytes), QSize(17, 9));
    QImage image(33, 21, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG"));
    EXPECT_EQ(FeedbackImageInfo::pixelSize(jpeg), QSize(33, 21));
    EXPECT_EQ(FeedbackImageInfo::pixelsText(jpeg), QStringLiteral("pixels=33x21"));
    // Every prefix is read safely; short ones have no size.
    for (qsizetype n = 0; n < 24; ++n) EXPECT_FALSE(FeedbackImageInfo::pixelSize(pngBytes.left(n))) << n;
    // The result is ignored: a JPEG has its size at no fixed offset, so longer prefixes may well
    // yield one. The loop only shows that the reader copes with a cut at each position.
    for (qsizetype n = 0; n < jpeg.size(); ++n) FeedbackImageInfo::pixelSize(jpeg.left(n));
    EXPECT_EQ(FeedbackImageInfo::pixelsText("GIF89a"), QStringLiteral("pixels=unknown"));
    // A duration of zero gives 0.0 instead of a division by zero. Below, 2048 bytes in 500 ms are
    // 2 KB in half a second, so 4.0.
    EXPECT_EQ(FeedbackImageInfo::speedKbText(2048, 0), QStringLiteral("0.0"));
    EXPECT_EQ(FeedbackImageInfo::speedKbText(2048, 500), QStringLiteral("4.0"));
}

}  // namespace
