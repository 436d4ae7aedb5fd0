/*
 * Keeps uploaded files and feedback entries in memory and answers the file and feedback calls of a
 * FakeManager from them. install() registers one handler per method, each wrapped by guarded(),
 * which checks the token and then holds mutex_ while the handler runs. Uploads fill files_,
 * feedback refers to those files by id, and downloads read them back, with faults and delays that
 * a test can set. The handlers hold a plain pointer to the FeedbackFlows object, so it has to live
 * as long as the manager may call them.
 */
#include "feedback_flows.h"

#include "flow_messages.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>

#include <algorithm>
#include <ctime>

namespace fake {

namespace pb = manager::v25::client;

namespace {

std::string md5Hex(const std::string& content) {
    return QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Md5).toHex().toStdString();
}

// A PNG of at most 96 pixels a side, or the content itself when it is no image.
std::string thumbnailOf(const std::string& content) {
    QImage image;
    if (!image.loadFromData(QByteArray::fromStdString(content))) return content;
    // The aspect ratio is kept, so 640 x 400 becomes 96 x 60. A smaller image keeps its size but
    // is still written anew as PNG.
    if (image.width() > 96 || image.height() > 96) image = image.scaled(96, 96, Qt::KeepAspectRatio);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out.toStdString();
}

}  // namespace

FeedbackFlows::FeedbackFlows(std::string token) : token_(std::move(token)) {}

std::string FeedbackFlows::makePng(int w, int h, unsigned rgb) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out.toStdString();
}

// With an empty token_ no call is checked. Otherwise the whole authorization value has to equal
// token_, with no prefix stripped, or the call ends as UNAUTHENTICATED. Handlers run under mutex_,
// so they use helpers that do not lock, such as storeLocked() and summaryOf().
FakeManager::Handler FeedbackFlows::guarded(std::function<Reply(const Call&)> handler) {
    return [this, handler = std::move(handler)](const Call& call) {
        if (!token_.empty()) {
            auto it = call.metadata.find("authorization");
            if (it == call.metadata.end() || it->second != token_)
                return Reply::envelope("shared.auth.access_token_invalid");
        }
        std::lock_guard lock(mutex_);
        return handler(call);
    };
}

std::string FeedbackFlows::now() const {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// The caller holds mutex_. The counter keeps ids distinct even for equal content: if nextFile_ is
// 4, the id is "file-5-" plus the first six hex digits of the content's MD5. The thumbnail is made
// once, here.
std::string FeedbackFlows::storeLocked(const std::string& name, const std::string& md5, const std::string& content,
                                       std::vector<size_t> chunks) {
    const std::string id = "file-" + std::to_string(++nextFile_) + "-" + md5Hex(content).substr(0, 6);
    files_[id] = StoredFile{name, md5, content, thumbnailOf(content), std::move(chunks)};
    return id;
}

std::string FeedbackFlows::storeFile(const std::string& name, const std::string& content) {
    std::lock_guard lock(mutex_);
    return storeLocked(name, md5Hex(content), content, {});
}

// An unknown id is no error: the summary carries the id with an empty name and exists = false.
// Feedback can therefore refer to files that were never uploaded.
pb::File::Summary FeedbackFlows::summaryOf(const std::string& id) const {
    pb::File::Summary s;
    s.set_id(id);
    auto it = files_.find(id);
    s.set_name(it == files_.end() ? std::string() : it->second.name);
    s.set_exists(it != files_.end());
    return s;
}

pb::Feedback::LogRes FeedbackFlows::logResOf(const pb::Feedback::CreateReq& req) const {
    pb::Feedback::LogRes log;
    log.set_start_time(req.log_info().start_time());
    log.set_end_time(req.log_info().end_time());
    log.set_expired(false);
    return log;
}

void FeedbackFlows::setUploadFails(bool fail) {
    std::lock_guard lock(mutex_);
    uploadFails_ = fail;
}

// Affects downloads requested from now on. A download's reply is built in full before it is sent,
// so one already being sent stays as it was.
void FeedbackFlows::setDownloadFault(DownloadFault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void FeedbackFlows::setDownloadDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

// An unknown id changes nothing. This sets the replied flag, whereas a reply through ReplyFeedback
// leaves it as it is.
void FeedbackFlows::addAdminReply(const std::string& feedbackId, const std::string& content) {
    std::lock_guard lock(mutex_);
    for (auto& f : feedbacks_) {
        if (f.id() != feedbackId) continue;
        auto* r = f.add_replies();
        r->set_created_at(now());
        r->set_content(content);
        r->set_from_admin(true);
        f.set_replied(true);
    }
}

std::map<std::string, FeedbackFlows::StoredFile> FeedbackFlows::files() const {
    std::lock_guard lock(mutex_);
    return files_;
}

std::vector<pb::Feedback> FeedbackFlows::feedbacks() const {
    std::lock_guard lock(mutex_);
    return feedbacks_;
}

void FeedbackFlows::seedDemo() {
    // storeFile() locks mutex_ itself, so it has to run before the lock below. The older entry is
    // added first because feedbacks_ is in order of creation and the list handler walks it
    // backwards.
    const std::string shot = storeFile("screenshot-1.png", makePng(640, 400, 0x1677FF));
    std::lock_guard lock(mutex_);
    pb::Feedback first;
    first.set_id("fb-demo-1");
    first.set_created_at("2026-12-01 09:30:00");
    first.set_type(3);
    first.set_content("The connection drops after waking the laptop from sleep.");
    *first.add_files() = summaryOf(shot);
    auto* admin = first.add_replies();
    admin->set_created_at("2026-12-02 10:00:00");
    admin->set_content("Thanks, we are looking into it. Which network were you on?");
    admin->set_from_admin(true);
    first.set_replied(true);
    feedbacks_.push_back(first);
    pb::Feedback second;
    second.set_id("fb-demo-2");
    second.set_created_at("2026-12-10 18:05:00");
    second.set_type(2);
    second.set_content("A dark theme would be nice.");
    second.set_replied(false);
    feedbacks_.push_back(second);
}

void FeedbackFlows::install(FakeManager& m) {
    m.setHandler(
        "UploadFile", guarded([this](const Call& c) {
            // The manager calls this handler after the client has sent its whole stream, so the
            // refusal reaches the client at the end of the upload.
            if (uploadFails_) return Reply::error(grpc::StatusCode::UNAVAILABLE, "upload refused");
            if (c.requests.empty()) return Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "no frames");
            // The manager creates requests from the method's input type, so the cast fits; a
            // mismatch would throw std::bad_cast. Only this handler checks for an empty request
            // list, as the other methods always arrive with one message.
            const auto& first = dynamic_cast<const pb::File&>(*c.requests.front());
            if (!first.has_metadata())
                return Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "metadata must come first");
            std::string content;
            std::vector<size_t> chunks;
            for (size_t i = 1; i < c.requests.size(); ++i) {
                const auto& frame = dynamic_cast<const pb::File&>(*c.requests[i]);
                if (!frame.has_chunk())
                    return Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "a second metadata frame");
                content += frame.chunk();
                chunks.push_back(frame.chunk().size());
            }
            // The digest is compared as text, so the client has to send it in lowercase hex. An
            // upload with metadata alone counts as an empty file.
            if (md5Hex(content) != first.metadata().md5())
                return Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "md5 mismatch");
            auto id = message<pb::File::Id>();
            id->set_id(storeLocked(first.metadata().file_name(), first.metadata().md5(), content, std::move(chunks)));
            return Reply::ok(id);
        }));
    m.setHandler("DownloadFile", guarded([this](const Call& c) {
                     const auto& req = dynamic_cast<const pb::File::DownloadReq&>(*c.requests.front());
                     auto it = files_.find(req.file_id());
                     if (it == files_.end()) return Reply::error(grpc::StatusCode::NOT_FOUND, "no such file");
                     // The digest below is taken from these bytes, so a compressed download
                     // carries the MD5 of the thumbnail. The file name stays that of the original.
                     const std::string& bytes = req.compressed() ? it->second.thumbnail : it->second.content;
                     Reply r;
                     auto meta = message<pb::File>();
                     meta->mutable_metadata()->set_file_name(it->second.name);
                     // Metadata alone comes without a digest.
                     if (fault_ != DownloadFault::metadataOnly)
                         meta->mutable_metadata()->set_md5(fault_ == DownloadFault::wrongMd5 ? std::string(32, '0')
                                                                                             : md5Hex(bytes));
                     r.stream.push_back(meta);
                     if (fault_ != DownloadFault::metadataOnly) {
                         // Each frame holds at most kChunk bytes: content of two and a half times
                         // kChunk gives two full frames and a half one. Empty content gives none,
                         // only the metadata.
                         for (size_t off = 0; off < bytes.size(); off += kChunk) {
                             auto chunk = message<pb::File>();
                             chunk->set_chunk(bytes.substr(off, kChunk));
                             r.stream.push_back(chunk);
                             if (fault_ == DownloadFault::cutStream) break;
                         }
                     }
                     // The manager sends the messages of a stream before its error status, so the
                     // client gets the metadata and at most one chunk, then UNAVAILABLE.
                     if (fault_ == DownloadFault::cutStream)
                         r.status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "stream cut");
                     // The manager waits this long before the first frame, not between frames, and
                     // mutex_ is free again by then.
                     r.delay = delay_;
                     return r;
                 }));
    // The answer is an empty message without the new id; a client learns the id from
    // ListFeedbacksUnderAccount.
    m.setHandler("CreateFeedback", guarded([this](const Call& c) {
                     const auto& req = dynamic_cast<const pb::Feedback::CreateReq&>(*c.requests.front());
                     pb::Feedback f;
                     f.set_id("fb-" + std::to_string(++nextFeedback_));
                     f.set_created_at(now());
                     f.set_type(req.type());
                     f.set_content(req.content());
                     for (const auto& id : req.files()) *f.add_files() = summaryOf(id);
                     if (req.has_log_info()) *f.mutable_log_info() = logResOf(req);
                     f.set_replied(false);
                     feedbacks_.push_back(f);
                     return Reply::ok();
                 }));
    m.setHandler("ReplyFeedback", guarded([this](const Call& c) {
                     const auto& req = dynamic_cast<const pb::Feedback::CreateReq&>(*c.requests.front());
                     for (auto& f : feedbacks_) {
                         if (f.id() != req.feedback_id()) continue;
                         auto* r = f.add_replies();
                         r->set_created_at(now());
                         r->set_content(req.content());
                         for (const auto& id : req.files()) *r->add_files() = summaryOf(id);
                         if (req.has_log_info()) *r->mutable_log_info() = logResOf(req);
                         r->set_from_admin(false);
                         return Reply::ok();
                     }
                     return Reply::envelope("shared.feedback.not_found", "", grpc::StatusCode::NOT_FOUND);
                 }));
    // Newest first, and without files, replies or log information; GetFeedbackById returns the
    // full entry.
    m.setHandler("ListFeedbacksUnderAccount", guarded([this](const Call&) {
                     auto list = message<pb::Feedback::List>();
                     for (auto f = feedbacks_.rbegin(); f != feedbacks_.rend(); ++f) {
                         auto* s = list->add_feedbacks();
                         s->set_id(f->id());
                         s->set_created_at(f->created_at());
                         s->set_type(f->type());
                         s->set_content(f->content());
                         s->set_replied(f->replied());
                     }
                     return Reply::ok(list);
                 }));
    m.setHandler("GetFeedbackById", guarded([this](const Call& c) {
                     const auto& id = dynamic_cast<const pb::Feedback::Id&>(*c.requests.front()).id();
                     for (const auto& f : feedbacks_)
                         if (f.id() == id) return Reply::ok(std::make_shared<pb::Feedback>(f));
                     return Reply::envelope("shared.feedback.not_found", "", grpc::StatusCode::NOT_FOUND);
                 }));
    // Comparing the sizes shows whether an entry was removed. Its files stay in files_ and can
    // still be downloaded.
    m.setHandler("DeleteFeedback", guarded([this](const Call& c) {
                     const auto& id = dynamic_cast<const pb::Feedback::Id&>(*c.requests.front()).id();
                     const auto before = feedbacks_.size();
                     feedbacks_.erase(std::remove_if(feedbacks_.begin(), feedbacks_.end(),
                                                     [&](const auto& f) { return f.id() == id; }),
                                      feedbacks_.end());
                     if (feedbacks_.size() == before)
                         return Reply::envelope("shared.feedback.not_found", "", grpc::StatusCode::NOT_FOUND);
                     return Reply::ok();
                 }));
}

// The caller has to keep the returned pointer while the manager can still call the handlers, as
// they do not own the object.
std::shared_ptr<FeedbackFlows> installDemoFeedback(FakeManager& manager) {
    auto flows = std::make_shared<FeedbackFlows>();
    flows->seedDemo();
    flows->install(manager);
    return flows;
}

}  // namespace fake
