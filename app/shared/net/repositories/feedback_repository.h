#pragma once

#include "shared/common/widgets/image/upload_item.h"
#include "shared/models/feedback_item.h"
#include "shared/net/repositories/base_repository.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace kit {
class Clock;
}

namespace doro {
class LogUtils;
}

namespace net {

// The order of the type choices on the form.
enum class FeedbackType { suggestion, fault, other };

// Wire codes: suggestion 2, fault 3, other 1.
qint64 feedbackTypeCode(FeedbackType type);
// 1 other, 3 fault, any other code suggestion.
FeedbackType feedbackTypeFromCode(qint64 code);

// The one error of the feedback data layer.
class FeedbackApiException : public std::exception {
public:
    explicit FeedbackApiException(QString message);
    const QString& message() const { return message_; }
    // "FeedbackApiException: <message>"
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// What one submission sends; read, never changed, by the data layer.
struct FeedbackDraft {
    FeedbackType type = FeedbackType::suggestion;
    QString content;
    QList<doro::UploadItemPtr> images;
    bool attachLog = false;
    int logRangeDays = 1;
    int logExpireDays = 7;
    QStringList logFileIds;
    std::optional<QString> parentFeedbackId;

    // The file ids of the screenshots whose upload succeeded, in order.
    QStringList uploadedImageFileIds() const;
};

// The size of one chunk of an upload.
inline constexpr qsizetype kFeedbackChunkBytes = 262144;
// The largest screenshot uploadImage() sends.
inline constexpr qint64 kFeedbackImageMaxBytes = 5242880;

// The frames of one upload: metadata (name and lower-case MD5) first, then the content in chunks,
// each made when the stream asks for it.
class FeedbackUploadFrames : public MessageSource<pb::File> {
public:
    FeedbackUploadFrames(QString fileName, QByteArray content);
    std::optional<pb::File> next() override;

    static QString md5Hex(const QByteArray& content);

private:
    QString fileName_;
    QByteArray content_;
    qsizetype offset_ = 0;
    bool metadataSent_ = false;
};

// Collects the frames of one download; verifies the content against the metadata's MD5 when
// it carries one.
class FeedbackDownloadAssembler {
public:
    // Returns true for a chunk frame.
    bool add(const pb::File& frame);
    const QByteArray& bytes() const { return bytes_; }
    int frames() const { return frames_; }
    int chunks() const { return chunks_; }
    const std::optional<QString>& fileName() const { return fileName_; }
    const std::optional<QString>& md5() const { return md5_; }
    // False only when an MD5 came and the content does not match it (case ignored).
    bool verified() const;

private:
    QByteArray bytes_;
    int frames_ = 0;
    int chunks_ = 0;
    std::optional<QString> fileName_;
    std::optional<QString> md5_;
};

// The feedback centre's calls to the manager. Holds no state; every failure is a
// FeedbackApiException, except download transport errors, which pass on unchanged.
class GrpcFeedbackRepository : public BaseRepository {
public:
    // `clock` dates the log window of a new feedback; the process logger unless `logs` is given.
    GrpcFeedbackRepository(GrpcClient* client, kit::Clock& clock, doro::LogUtils* logs = nullptr);

    QCoro::Task<QList<FeedbackSummary>> list();
    QCoro::Task<FeedbackItem> detail(QString id);
    QCoro::Task<> remove(QString id);
    QCoro::Task<> submit(FeedbackDraft draft);
    QCoro::Task<> reply(FeedbackDraft draft);
    // The new file id.
    QCoro::Task<QString> uploadFile(QByteArray content, QString fileName);
    QCoro::Task<QString> uploadImage(QString path);
    // The export of the last `rangeDays` days as one text file; empty when the export is blank.
    QCoro::Task<QStringList> uploadLogFiles(int rangeDays);
    QCoro::Task<QByteArray> downloadFile(QString fileId, QString moduleId, bool compressed);

    // The create request of `draft` under `parentId`, its log window built around `now`.
    static pb::Feedback::CreateReq buildCreateReq(const FeedbackDraft& draft, const QString& parentId,
                                                  const QDateTime& now);
    // ISO 8601 with seconds and the local offset at that instant: 2026-12-12T00:00:00+08:00.
    static QString formatDay(const QDateTime& instant);
    // "<n>B", "<n.n>KB" or "<n.nn>MB".
    static QString sizeText(qint64 bytes);
    // "-" below 1 ms or without bytes, else the size text of the rate and "/s".
    static QString speedText(qint64 bytes, qint64 elapsedMs);
    // "[<first 8 of id>] thumb|full"
    static QString downloadPrefix(const QString& fileId, bool compressed);
    // The upload name of a picked file: its base name with extension.
    static QString uploadNameOf(const QString& path);

private:
    QCoro::Task<> create(FeedbackDraft draft, QString parentId, const char* method, QString fixedError);

    kit::Clock& clock_;
    doro::LogUtils* logs_;
};

}  // namespace net
