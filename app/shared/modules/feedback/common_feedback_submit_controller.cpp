/*
 * Keeps the state of one feedback form in reactive values and gathers the text, screenshots and
 * log choice into a draft that submit() sends as new feedback or as a reply. The slow calls are
 * coroutines holding their own repository pointer and a guarded pointer to the controller, so they
 * can end after the form is gone. A generation counter ties a log export to the choice it was
 * started for: changing the choice while the export runs makes submit() fail instead of sending
 * it.
 */
#include "shared/modules/feedback/common_feedback_submit_controller.h"

#include "shared/common/utils/log/log_utils.h"
#include "shared/modules/feedback/feedback_form_limits.h"
#include "shared/net/repositories/feedback_repository.h"
#include "shared/net/services/device_service.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace doro {

namespace {
const QString kCommonFeedbackSubmitControllerTag = QStringLiteral("Feedback");
}

CommonFeedbackSubmitController::CommonFeedbackSubmitController(CommonFeedbackSubmitConfig config,
                                                               net::DeviceService* devices, net::GrpcClient* client,
                                                               kit::Clock& clock)
    : config_(std::move(config)),
      devices_(devices),
      repository_(std::make_shared<net::GrpcFeedbackRepository>(client, clock)) {}

CommonFeedbackSubmitController::~CommonFeedbackSubmitController() = default;

// A follow-up takes the type from its config, which also decides whether the log section shows,
// and returns before the device sync. New feedback starts the sync without waiting for it, so
// opening the form is not held up.
void CommonFeedbackSubmitController::init() {
    if (config_.mode == FeedbackFormMode::followup) {
        if (config_.followUpType) type = *config_.followUpType;
        return;
    }
    if (net::DeviceService* devices = devices_)
        kit::spawn(devices->syncDeviceInfoIfNeededForFeedbackEntry(), QStringLiteral("feedback device sync"));
    else
        logUtil().printError(QStringLiteral("Feedback device info sync skipped: no DeviceService"),
                             kCommonFeedbackSubmitControllerTag);
}

void CommonFeedbackSubmitController::close() { ++logUploadGeneration_; }

// Blank text and a changed type do not count as edits. The log counts only while its section
// shows: with the switch left on and the type moved from fault to other, an otherwise empty form
// is not dirty.
bool CommonFeedbackSubmitController::isDirty() const {
    return !content.value().trimmed().isEmpty() || !images.isEmpty() || (showLogSection() && logEnabled.value());
}

void CommonFeedbackSubmitController::onTypeChanged(FeedbackType value) {
    if (config_.mode == FeedbackFormMode::followup) return;
    type = value;
}

// An error set by submit() stays while the text is still blank and goes with the first visible
// character.
void CommonFeedbackSubmitController::onContentChanged(const QString& text) {
    content = text;
    if (!errorText.value().isEmpty() && !text.trimmed().isEmpty()) errorText = QString();
}

void CommonFeedbackSubmitController::toast(const QString& key, bool error, const QString& id) {
    emitUiAction(UiActionType::commonShowToast, key, error, id.isEmpty() ? QVariant() : QVariant(id));
}

// Takes as many paths as there are free slots: with 2 left, 5 paths give a batch of 2. The whole
// batch enters the list as uploading before the first upload starts, so submit() refuses to send
// until the last one is done, although they go up one at a time.
QCoro::Task<> CommonFeedbackSubmitController::onImagesPicked(QStringList paths) {
    const int remaining = FeedbackFormLimits::kMaxImages - int(images.size());
    if (remaining <= 0) {
        toast(QStringLiteral("feedbackScreenshotLimit"), false);
        co_return;
    }
    QList<UploadItemPtr> batch;
    for (const QString& path : paths.mid(0, remaining)) {
        auto item = std::make_shared<UploadItem>();
        item->localPath = path;
        item->status = UploadStatus::uploading;
        batch << item;
    }
    images.update([&](QList<UploadItemPtr>& list) { list << batch; });
    QPointer<CommonFeedbackSubmitController> self(this);
    for (const auto& item : batch) {
        // The controller may have been destroyed during the previous upload, so this comes before
        // images is read.
        if (!self) co_return;
        if (!images.value().contains(item)) continue;  // removed while waiting its turn
        co_await uploadOne(item);
    }
}

// The item is shared with the list, so the id and status written here are what submit() later
// sees. An exception ends as the failed status and goes no further, which lets the rest of a batch
// carry on.
QCoro::Task<> CommonFeedbackSubmitController::uploadOne(UploadItemPtr item) {
    const auto repo = repository_;
    QPointer<CommonFeedbackSubmitController> self(this);
    try {
        auto upload = repo->uploadImage(item->localPath);
        const QString id = co_await upload;
        item->fileId = id;
        item->status = UploadStatus::success;
        logUtil().info(QStringLiteral("Screenshot uploaded name=%1").arg(QFileInfo(item->localPath).fileName()),
                       kCommonFeedbackSubmitControllerTag);
    } catch (...) {
        item->status = UploadStatus::failed;
        logUtil().error(QStringLiteral("Screenshot upload failed name=%1").arg(QFileInfo(item->localPath).fileName()),
                        kCommonFeedbackSubmitControllerTag);
    }
    // The item was changed in place, without touching the list itself, so the listeners have to be
    // told.
    if (self) images.refresh();
}

QCoro::Task<> CommonFeedbackSubmitController::retryImage(int index) {
    if (index < 0 || index >= images.size()) co_return;
    // The index is good only until the first suspension, since entries may be removed meanwhile;
    // the upload works on the item instead.
    UploadItemPtr item = images.at(index);
    item->status = UploadStatus::uploading;
    images.refresh();
    co_await uploadOne(item);
}

// An upload under way is not stopped. It finishes on its own pointer to the item, which no longer
// holds back submit().
void CommonFeedbackSubmitController::removeImage(int index) {
    if (index < 0 || index >= images.size()) return;
    images.removeAt(index);
}

QCoro::Task<bool> CommonFeedbackSubmitController::uploadLogFiles(int expireDays, int rangeDays) {
    ++logUploadGeneration_;
    // Ids of an earlier export belong to the earlier range, so they must not survive a new choice.
    logFileIds_.clear();
    logRangeDays = rangeDays;
    logExpireDays = expireDays;
    logEnabled = true;
    co_return true;
}

// Unlike closeLog(), this leaves the switch, the range and the stored ids alone and only disowns
// an export that submit() is waiting for.
void CommonFeedbackSubmitController::cancelLogUpload() { ++logUploadGeneration_; }

void CommonFeedbackSubmitController::closeLog() {
    ++logUploadGeneration_;
    logFileIds_.clear();
    logEnabled = false;
}

// The checks run before anything is sent: text first, then running uploads, then failed ones. A
// failed screenshot blocks sending until it is retried or removed. On failure the form keeps its
// content for another try.
QCoro::Task<bool> CommonFeedbackSubmitController::submit() {
    const auto repo = repository_;
    const bool followup = config_.mode == FeedbackFormMode::followup;
    if (content.value().trimmed().isEmpty()) {
        errorText = kit::tr(followup ? QStringLiteral("feedbackFollowUpRequired")
                                     : QStringLiteral("feedbackDescriptionRequired"));
        co_return false;
    }
    const auto& list = images.value();
    auto any = [&](UploadStatus s) {
        return std::any_of(list.begin(), list.end(), [s](const UploadItemPtr& i) { return i->status == s; });
    };
    if (any(UploadStatus::uploading)) {
        toast(QStringLiteral("feedbackImageUploadingWait"), true);
        co_return false;
    }
    if (any(UploadStatus::failed)) {
        toast(QStringLiteral("feedbackImageHasFailed"), true);
        co_return false;
    }
    QPointer<CommonFeedbackSubmitController> self(this);
    submitting = true;
    emitUiAction(UiActionType::commonLoading, true);

    bool sent = false;
    try {
        const bool attachLog = type.value() == FeedbackType::fault && logEnabled.value();
        if (attachLog) {
            // Remembered for the comparison after the upload. If it is 3 here and closeLog() makes
            // it 4 meanwhile, the ids are dropped and the catch below turns that into a failed
            // submit.
            const int generation = logUploadGeneration_;
            const QStringList ids = co_await repo->uploadLogFiles(logRangeDays.value());
            if (!self) co_return false;
            // The log was switched off or the form reset while the export went up.
            if (generation != logUploadGeneration_) throw net::FeedbackApiException(QStringLiteral("log discarded"));
            logFileIds_ = ids;
        }
        net::FeedbackDraft draft;
        draft.type = type.value();
        draft.content = content.value().trimmed();
        draft.images = images.value();
        draft.attachLog = attachLog;
        draft.logRangeDays = logRangeDays.value();
        draft.logExpireDays = logExpireDays.value();
        draft.logFileIds = logFileIds_;
        draft.parentFeedbackId = config_.parentFeedbackId;
        auto send = followup ? repo->reply(std::move(draft)) : repo->submit(std::move(draft));
        co_await send;
        sent = true;
    } catch (const std::exception& e) {
        logUtil().error(QStringLiteral("Feedback submit failed: %1").arg(QString::fromUtf8(e.what())),
                        kCommonFeedbackSubmitControllerTag);
    } catch (...) {
        logUtil().error(QStringLiteral("Feedback submit failed"), kCommonFeedbackSubmitControllerTag);
    }
    // From here on members are used, so with the controller gone only the result is returned.
    if (!self) co_return sent;
    if (!sent) {
        toast(
            followup ? QStringLiteral("feedbackFollowUpFailed") : QStringLiteral("feedbackSubmitFailed"), true,
            followup ? QStringLiteral("feedback.followup.error.toast") : QStringLiteral("feedback.submit.error.toast"));
        submitting = false;
        emitUiAction(UiActionType::commonLoading, false);
        co_return false;
    }
    if (followup) {
        toast(QStringLiteral("feedbackFollowUpSuccess"), false);
        emitUiAction(UiActionType::feedbackRequestExit);
        // The exit request may lead to the form being closed and this controller destroyed, so it
        // is checked again before the loading state is cleared.
        if (!self) co_return true;
    }
    submitting = false;
    emitUiAction(UiActionType::commonLoading, false);
    co_return true;
}

// Puts the values back to the defaults they have in the header, after which isDirty() is false.
// The new generation disowns a log export still running for the old content.
void CommonFeedbackSubmitController::resetToDefault() {
    type = FeedbackType::suggestion;
    content = QString();
    errorText = QString();
    images.clear();
    logEnabled = false;
    logRangeDays = 1;
    logExpireDays = 7;
    logFileIds_.clear();
    ++logUploadGeneration_;
}

}  // namespace doro
