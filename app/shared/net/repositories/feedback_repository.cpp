/*
 * Carries out the feedback calls over gRPC and moves the attached files in both directions. The
 * unary calls and uploads hand apiCall() a lambda that starts one attempt, and a failed result
 * then becomes a FeedbackApiException. Downloads do not use apiCall(): downloadFile() opens the
 * server stream itself, gathers the frames in a FeedbackDownloadAssembler and checks the MD5
 * before it returns the bytes. Files have to be uploaded before submit() or reply(), because the
 * create request carries only their ids.
 */
#include "shared/net/repositories/feedback_repository.h"

#include "shared/common/utils/log/log_sanitizer.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/net/doro_client_methods.h"
#include "shared/net/doro_client_stub.h"
#include "shared/net/grpc_client.h"
#include "shared/net/net_error.h"
#include "shared/net/repositories/feedback_mapping.h"

#include "kit/async.h"
#include "kit/clock.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace net {

namespace {

const char* const kThumbTag = "ImgThumb";
const char* const kFullTag = "ImgFull";

template <class T>
T dataOr(ApiResult<T> result, const char* fixedError) {
    // Success without data counts as a failure too, so a caller that gets past this has a real
    // value.
    if (result.isSuccess && result.data) return std::move(*result.data);
    const QString message = result.message.value_or(QString());
    // The message of the result wins; `fixedError` stands in when that is missing or empty.
    throw FeedbackApiException(message.isEmpty() ? QString::fromLatin1(fixedError) : message);
}

}  // namespace

qint64 feedbackTypeCode(FeedbackType type) {
    switch (type) {
        case FeedbackType::suggestion:
            return 2;
        case FeedbackType::fault:
            return 3;
        case FeedbackType::other:
            return 1;
    }
    // Reached only by a value outside the enumerators. It agrees with feedbackTypeFromCode(),
    // which reads an unknown code as suggestion.
    return 2;
}

FeedbackType feedbackTypeFromCode(qint64 code) {
    if (code == 1) return FeedbackType::other;
    if (code == 3) return FeedbackType::fault;
    return FeedbackType::suggestion;
}

// `what_` is built by toString(), which reads `message_`, so `message_` must stay declared first
// in the class. Keeping the bytes in a member lets what() return a pointer that lives as long as
// the exception.
FeedbackApiException::FeedbackApiException(QString message)
    : message_(std::move(message)), what_(toString().toStdString()) {}

QString FeedbackApiException::toString() const { return QStringLiteral("FeedbackApiException: ") + message_; }

// Null items and those not yet uploaded, failed or without an id are skipped without an error. A
// caller that wants every screenshot sent has to wait for the uploads before it submits.
QStringList FeedbackDraft::uploadedImageFileIds() const {
    QStringList ids;
    for (const auto& item : images)
        if (item && item->status == doro::UploadStatus::success && item->fileId) ids << *item->fileId;
    return ids;
}

// ----- upload frames -----

FeedbackUploadFrames::FeedbackUploadFrames(QString fileName, QByteArray content)
    : fileName_(std::move(fileName)), content_(std::move(content)) {}

QString FeedbackUploadFrames::md5Hex(const QByteArray& content) {
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// One frame per call, ending with nullopt. For 600000 bytes it gives the metadata, then chunks of
// 262144, 262144 and 75712; empty content gives the metadata alone. The position never rewinds, so
// an instance serves a single attempt.
std::optional<pb::File> FeedbackUploadFrames::next() {
    pb::File frame;
    if (!metadataSent_) {
        metadataSent_ = true;
        frame.mutable_metadata()->set_file_name(fileName_.toStdString());
        frame.mutable_metadata()->set_md5(md5Hex(content_).toStdString());
        return frame;
    }
    if (offset_ >= content_.size()) return std::nullopt;
    const qsizetype n = std::min(kFeedbackChunkBytes, content_.size() - offset_);
    frame.set_chunk(content_.constData() + offset_, static_cast<size_t>(n));
    offset_ += n;
    return frame;
}

// ----- download assembly -----

bool FeedbackDownloadAssembler::add(const pb::File& frame) {
    // Counts each frame, even one with neither metadata nor chunk, whereas `chunks_` counts
    // content only.
    ++frames_;
    if (frame.has_metadata()) {
        // The presence checks keep an earlier name or MD5 when a later metadata frame leaves that
        // field out.
        if (frame.metadata().has_file_name()) fileName_ = QString::fromStdString(frame.metadata().file_name());
        if (frame.metadata().has_md5()) md5_ = QString::fromStdString(frame.metadata().md5());
        return false;
    }
    if (!frame.has_chunk()) return false;
    bytes_.append(frame.chunk().data(), static_cast<qsizetype>(frame.chunk().size()));
    ++chunks_;
    return true;
}

bool FeedbackDownloadAssembler::verified() const {
    // With no checksum to compare, the content is accepted as it came. Otherwise the hash covers
    // the bytes gathered so far, so the answer means something only once the stream has ended.
    if (!md5_ || md5_->isEmpty()) return true;
    return md5_->compare(FeedbackUploadFrames::md5Hex(bytes_), Qt::CaseInsensitive) == 0;
}

// ----- repository -----

GrpcFeedbackRepository::GrpcFeedbackRepository(GrpcClient* client, kit::Clock& clock, doro::LogUtils* logs)
    : BaseRepository(client), clock_(clock), logs_(logs ? logs : &doro::LogUtils::instance()) {}

QCoro::Task<QList<FeedbackSummary>> GrpcFeedbackRepository::list() {
    AttemptFn<pb::Feedback::List> call = [](DoroClientStub& stub, CallOptions options) {
        return stub.listFeedbacksUnderAccount(pb::Empty(), std::move(options));
    };
    auto result = co_await apiCall<pb::Feedback::List>(MethodRule::get("ListFeedbacksUnderAccount"), call);
    co_return toFeedbackSummaries(dataOr(std::move(result), "list feedback failed"));
}

QCoro::Task<FeedbackItem> GrpcFeedbackRepository::detail(QString id) {
    // Shared with the lambda below, so the message lives as long as the callable that reads it.
    auto request = std::make_shared<pb::Feedback::Id>();
    request->set_id(id.toStdString());
    AttemptFn<pb::Feedback> call = [request](DoroClientStub& stub, CallOptions options) {
        return stub.getFeedbackById(*request, std::move(options));
    };
    auto result = co_await apiCall<pb::Feedback>(MethodRule::get("GetFeedbackById"), call, request);
    co_return toFeedbackItem(dataOr(std::move(result), "load detail failed"));
}

QCoro::Task<> GrpcFeedbackRepository::remove(QString id) {
    auto request = std::make_shared<pb::Feedback::Id>();
    request->set_id(id.toStdString());
    AttemptFn<pb::Empty> call = [request](DoroClientStub& stub, CallOptions options) {
        return stub.deleteFeedback(*request, std::move(options));
    };
    auto result = co_await apiCall<pb::Empty>(MethodRule::get("DeleteFeedback"), call, request);
    // Called for its exception alone; the empty reply is dropped.
    dataOr(std::move(result), "delete feedback failed");
}

QCoro::Task<> GrpcFeedbackRepository::submit(FeedbackDraft draft) {
    auto call = create(std::move(draft), QString(), "CreateFeedback", QStringLiteral("submit feedback failed"));
    co_await call;
}

QCoro::Task<> GrpcFeedbackRepository::reply(FeedbackDraft draft) {
    // Has to be copied out before `draft` is moved into create().
    const QString parent = draft.parentFeedbackId.value_or(QString());
    // Stops before a request is built. As this is a coroutine, the caller meets the exception when
    // it awaits the task.
    if (parent.isEmpty()) throw FeedbackApiException(QStringLiteral("reply requires feedbackId"));
    auto call = create(std::move(draft), parent, "ReplyFeedback", QStringLiteral("reply feedback failed"));
    co_await call;
}

// The common path of submit() and reply(). `method` selects both the call rule and the stub
// function; any name other than "ReplyFeedback" ends in createFeedback().
QCoro::Task<> GrpcFeedbackRepository::create(FeedbackDraft draft, QString parentId, const char* method,
                                             QString fixedError) {
    // Built once, outside the attempt lambda, so the log window is fixed by the clock at this
    // moment.
    auto request = std::make_shared<pb::Feedback::CreateReq>(buildCreateReq(draft, parentId, clock_.now()));
    const bool reply = QByteArray(method) == "ReplyFeedback";
    AttemptFn<pb::Empty> call = [request, reply](DoroClientStub& stub, CallOptions options) {
        return reply ? stub.replyFeedback(*request, std::move(options))
                     : stub.createFeedback(*request, std::move(options));
    };
    auto task = apiCall<pb::Empty>(MethodRule::get(method), call, request);
    auto result = co_await task;
    // Unlike dataOr(), only the success flag counts here, so a success without data passes.
    if (!result.isSuccess) {
        const QString message = result.message.value_or(QString());
        throw FeedbackApiException(message.isEmpty() ? fixedError : message);
    }
}

pb::Feedback::CreateReq GrpcFeedbackRepository::buildCreateReq(const FeedbackDraft& draft, const QString& parentId,
                                                               const QDateTime& now) {
    pb::Feedback::CreateReq req;
    req.set_feedback_id(parentId.toStdString());
    req.set_type(feedbackTypeCode(draft.type));
    req.set_content(draft.content.trimmed().toStdString());
    for (const QString& id : draft.uploadedImageFileIds()) req.add_files(id.toStdString());
    // The log part needs both the user's choice and at least one uploaded file. A blank export
    // leaves `logFileIds` empty, and the feedback then goes out with no log part.
    if (draft.attachLog && !draft.logFileIds.isEmpty()) {
        // Whole calendar days, so that the window matches the export's days across a DST change.
        const bool zoned = now.timeSpec() == Qt::TimeZone;
        const QDate today = now.date();
        // startOfDay() gives the first moment that exists on that day, which matters in zones
        // whose clock change skips midnight. A `now` with a named zone keeps it; otherwise the
        // system's zone applies.
        auto midnight = [&](const QDate& day) { return zoned ? day.startOfDay(now.timeZone()) : day.startOfDay(); };
        // The range includes today: with 3 days on 12 March the window runs from 10 March 00:00 to
        // 13 March 00:00. Zero or a negative count is treated as today alone.
        const QDateTime start = midnight(today.addDays(-std::max(draft.logRangeDays - 1, 0)));
        const QDateTime end = midnight(today.addDays(1));
        auto* log = req.mutable_log_info();
        log->set_start_time(formatDay(start).toStdString());
        log->set_end_time(formatDay(end).toStdString());
        log->set_expire_days(draft.logExpireDays);
        for (const QString& id : draft.logFileIds) log->add_files(id.toStdString());
    }
    return req;
}

// The offset is appended by hand because the format string holds none. The sign is taken first and
// the division works on the absolute value: -12600 seconds gives 3 hours and 1800 seconds left, so
// "-03:30".
QString GrpcFeedbackRepository::formatDay(const QDateTime& instant) {
    const int offset = instant.offsetFromUtc();
    const int abs = std::abs(offset);
    return instant.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(abs / 3600, 2, 10, QChar(u'0')).arg((abs % 3600) / 60, 2, 10, QChar(u'0'));
}

// The unit is chosen before rounding: 1536 gives "1.5KB", 1572864 gives "1.50MB", and 1048575, one
// byte short of the next unit, gives "1024.0KB".
QString GrpcFeedbackRepository::sizeText(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1B").arg(bytes);
    if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral("KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral("MB");
}

// The guard also keeps the division away from zero. For 500000 bytes in 2000 ms the rate is 250000
// bytes per second, shown as "244.1KB/s".
QString GrpcFeedbackRepository::speedText(qint64 bytes, qint64 elapsedMs) {
    if (elapsedMs < 1 || bytes <= 0) return QStringLiteral("-");
    return sizeText(qint64(std::llround(double(bytes) * 1000.0 / double(elapsedMs)))) + QStringLiteral("/s");
}

QString GrpcFeedbackRepository::downloadPrefix(const QString& fileId, bool compressed) {
    const QString id = fileId.size() > 8 ? fileId.left(8) : fileId;
    // Both values go into one arg() call, so a "%2" inside the id is not taken for a placeholder.
    return QStringLiteral("[%1] %2").arg(id, compressed ? QStringLiteral("thumb") : QStringLiteral("full"));
}

QString GrpcFeedbackRepository::uploadNameOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // A path that ends in a slash has no file name, so a fixed one is sent.
    return name.isEmpty() ? QStringLiteral("feedback-screenshot.png") : name;
}

QCoro::Task<QString> GrpcFeedbackRepository::uploadFile(QByteArray content, QString fileName) {
    // This lambda is itself a coroutine that reads its captures, so the callable must stay alive
    // until the attempt has finished. QByteArray shares its data, so handing `content` to each
    // attempt's frames does not duplicate the bytes.
    AttemptFn<pb::File::Id> call = [content, fileName](DoroClientStub& stub,
                                                       CallOptions options) -> QCoro::Task<pb::File::Id> {
        // Bridges the stream's callback to co_await: the callback completes its copy of `done`,
        // and the wait below resumes with the id or throws the NetException made from the status.
        kit::Completer<pb::File::Id> done;
        // Lives with the call and goes with it, on the Qt thread.
        auto receiver = std::make_shared<QObject>();
        auto stream = stub.uploadFile(
            std::move(options), receiver.get(), [done, receiver](grpc::Status status, pb::File::Id id) mutable {
                if (status.ok()) done.complete(std::move(id));
                else done.completeError(std::make_exception_ptr(NetException(NetError::fromStatus(status))));
            });
        // Fresh frames for every attempt.
        stream->writeFrom(std::make_shared<FeedbackUploadFrames>(fileName, content));
        pb::File::Id id = co_await done;
        co_return id;
    };
    auto result = co_await apiCall<pb::File::Id>(MethodRule::get("UploadFile"), call);
    const pb::File::Id id = dataOr(std::move(result), "upload file failed");
    co_return QString::fromStdString(id.id());
}

QCoro::Task<QString> GrpcFeedbackRepository::uploadImage(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FeedbackApiException(file.errorString());
    // Refuses an oversized file before any of it is loaded.
    if (file.size() > kFeedbackImageMaxBytes) throw FeedbackApiException(QStringLiteral("image too large"));
    // Asks for one byte beyond the limit, so a file that grew after the size check, or reports too
    // small a size, still shows up as too large below instead of being cut off.
    QByteArray content = file.read(kFeedbackImageMaxBytes + 1);
    if (content.size() > kFeedbackImageMaxBytes) throw FeedbackApiException(QStringLiteral("image too large"));
    // read() returns an empty array on failure as well as for an empty file; only error() tells
    // them apart.
    if (file.error() != QFileDevice::NoError) throw FeedbackApiException(file.errorString());
    file.close();
    auto call = uploadFile(std::move(content), uploadNameOf(path));
    co_return co_await call;
}

QCoro::Task<QStringList> GrpcFeedbackRepository::uploadLogFiles(int rangeDays) {
    const QString text = co_await logs_->readRecentLogFiles(rangeDays);
    // An empty list makes buildCreateReq() leave the log part out.
    if (text.trimmed().isEmpty()) co_return QStringList();
    // The export is sent once more through the file rules, so no credential leaves the machine.
    const QByteArray content = doro::LogSanitizer::redactFileFields(text).toUtf8();
    auto call = uploadFile(content, QStringLiteral("feedback-logs-%1d.txt").arg(rangeDays));
    const QString id = co_await call;
    co_return QStringList{id};
}

QCoro::Task<QByteArray> GrpcFeedbackRepository::downloadFile(QString fileId, QString moduleId, bool compressed) {
    const QString tag = QString::fromLatin1(compressed ? kThumbTag : kFullTag);
    const QString prefix = downloadPrefix(fileId, compressed);
    // The logger may be destroyed while this coroutine is suspended; the lambda then drops its
    // lines instead of using a dangling pointer.
    QPointer<doro::LogUtils> logs(logs_);
    auto log = [logs, tag](const QString& line, doro::LogLevel level) {
        if (logs) logs->printToConsole(line, level, tag);
    };
    QElapsedTimer timer;
    timer.start();

    const MethodRule& rule = MethodRule::get("DownloadFile");
    NetServices services = client() ? client()->services() : NetServices();
    // Must run before `services.tokens` is dereferenced, since without a client the services start
    // out default-made.
    services.withFallbacks();
    const CallOptions options = rule.callOptions(*services.tokens);
    std::string token;
    // The request body repeats the authorization value of the call metadata, so both come from the
    // same options. Without such an entry the token stays empty.
    for (const auto& [key, value] : options.metadata)
        if (key == "authorization") token = value;
    pb::File::DownloadReq request;
    request.set_access_token(token);
    request.set_module(pb::File::DownloadReq::MODULE_FEEDBACK);
    request.set_module_id(moduleId.toStdString());
    request.set_file_id(fileId.toStdString());
    request.set_compressed(compressed);

    // The deadline here is fixed text, not read from `options`, so a change to the rule does not
    // show in this line.
    log(QStringLiteral("%1 start: moduleId=%2 deadline=60s").arg(prefix, moduleId), doro::LogLevel::Info);
    // The client can go away during the wait for ensureReady(), which is why it is tested again
    // before the stub is used.
    QPointer<GrpcClient> grpc(client());
    const bool ready = grpc ? co_await grpc->ensureReady() : false;
    if (!ready) {
        log(QStringLiteral("%1 abort: grpc not ready (ensureReady=false) elapsed=%2ms")
                .arg(prefix)
                .arg(timer.elapsed()),
            doro::LogLevel::Error);
        throw FeedbackApiException(QStringLiteral("grpc not ready for downloadFile"));
    }

    auto assembler = std::make_shared<FeedbackDownloadAssembler>();
    // Captures locals by reference, so it may be called only from this body and not handed to the
    // stream's handlers.
    auto failedLine = [&](const QString& kind, const QString& text) {
        log(QStringLiteral("%1 FAILED(%2): %3 received=%4 frames=%5 chunks=%6 elapsed=%7ms")
                .arg(prefix, kind, text, sizeText(assembler->bytes().size()))
                .arg(assembler->frames())
                .arg(assembler->chunks())
                .arg(timer.elapsed()),
            doro::LogLevel::Error);
    };
    if (!grpc || !grpc->hasStub()) {
        // Reported as a gRPC status, so the caller sees the same exception type as for a broken
        // transfer.
        const NetError error = NetError::status(grpc::StatusCode::UNAVAILABLE, QStringLiteral("no call stub"));
        failedLine(QStringLiteral("GrpcError"), QStringLiteral("code=%1(%2) message=%3 details=")
                                                    .arg(error.code())
                                                    .arg(statusCodeName(error.code()), error.message()));
        throw NetException(error);
    }

    kit::Completer<grpc::Status> done;
    auto receiver = std::make_shared<QObject>();
    // Lets the first-byte time leave out the preparation, while the elapsed times count from the
    // start of the method.
    const qint64 started = timer.elapsed();
    ServerStreamCall<pb::File::DownloadReq, pb::File>::Handlers handlers;
    // Copying the timer keeps its starting point, so the handler and this body measure the same
    // span.
    handlers.onMessage = [assembler, log, prefix, timer, started, receiver](pb::File frame) {
        const bool chunk = assembler->add(frame);
        if (frame.has_metadata()) {
            const QString md5 =
                frame.metadata().has_md5() ? QString::fromStdString(frame.metadata().md5()) : QStringLiteral("-");
            log(QStringLiteral("%1 metadata: fileName=%2 md5=%3 firstByte=%4ms")
                    .arg(prefix, QString::fromStdString(frame.metadata().file_name()), md5)
                    .arg(timer.elapsed() - started),
                doro::LogLevel::Info);
        }
        // Logs the first chunk and every tenth: 25 chunks give lines at 1, 10 and 20. Testing
        // `chunk` keeps a metadata frame from repeating a line while the count stands still.
        if (chunk && (assembler->chunks() == 1 || assembler->chunks() % 10 == 0)) {
            log(QStringLiteral("%1 progress: chunk#%2 thisChunk=%3 received=%4 elapsed=%5ms speed=%6")
                    .arg(prefix)
                    .arg(assembler->chunks())
                    .arg(sizeText(qint64(frame.chunk().size())), sizeText(assembler->bytes().size()))
                    .arg(timer.elapsed())
                    .arg(speedText(assembler->bytes().size(), timer.elapsed())),
                doro::LogLevel::Debug);
        }
    };
    handlers.onDone = [done](grpc::Status status) mutable { done.complete(std::move(status)); };
    auto stream = grpc->stub().downloadFile(request, options, receiver.get(), std::move(handlers));
    const grpc::Status status = co_await done;
    // Bytes received before a failure are only counted in the log line; the caller gets no partial
    // content.
    if (!status.ok()) {
        stream->cancel();
        const NetError error = NetError::fromStatus(status);
        failedLine(QStringLiteral("GrpcError"),
                   QStringLiteral("code=%1(%2) message=%3 details=%4")
                       .arg(error.code())
                       .arg(statusCodeName(error.code()), error.message(), error.details()));
        throw NetException(error);
    }
    // Checked after the stream has ended well, when the content is complete. A mismatch is a
    // FeedbackApiException, not a transport error.
    if (!assembler->verified()) {
        failedLine(QStringLiteral("FeedbackApiException"), QStringLiteral("md5 mismatch"));
        throw FeedbackApiException(QStringLiteral("md5 mismatch"));
    }
    // The average speed spans the whole method, including the wait for the connection, so it can
    // be lower than the transfer rate.
    log(QStringLiteral("%1 done: size=%2 frames=%3 chunks=%4 elapsed=%5ms avgSpeed=%6")
            .arg(prefix, sizeText(assembler->bytes().size()))
            .arg(assembler->frames())
            .arg(assembler->chunks())
            .arg(timer.elapsed())
            .arg(speedText(assembler->bytes().size(), timer.elapsed())),
        doro::LogLevel::Info);
    co_return assembler->bytes();
}

}  // namespace net
