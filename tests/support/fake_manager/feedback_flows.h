#pragma once

#include "fake_manager.h"

#include "manager/v25/client.pb.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fake {

// The feedback centre of a manager: files uploaded over UploadFile (MD5 recomputed, chunk sizes
// recorded) and served over DownloadFile (metadata, then chunks of 262,144 bytes; a smaller PNG
// for a thumbnail), and a feedback store (create, reply, list, get, delete). Answers only calls
// that carry `token` as their authorization (any call when it is empty).
class FeedbackFlows {
public:
    static constexpr size_t kChunk = 262144;

    struct StoredFile {
        std::string name;
        std::string md5;  // as the client sent it
        std::string content;
        std::string thumbnail;
        std::vector<size_t> chunkSizes;
    };

    // How the next downloads go wrong.
    enum class DownloadFault { none, wrongMd5, metadataOnly, cutStream };

    explicit FeedbackFlows(std::string token = FakeManager::kDemoAccessToken);

    void install(FakeManager& manager);
    // Two feedbacks of the demo account, one with a screenshot and an administrator's reply.
    void seedDemo();

    // Test set-up and inspection; each takes the lock.
    void setUploadFails(bool fail);
    void setDownloadFault(DownloadFault fault);
    void setDownloadDelay(std::chrono::milliseconds delay);
    std::string storeFile(const std::string& name, const std::string& content);
    void addAdminReply(const std::string& feedbackId, const std::string& content);
    std::map<std::string, StoredFile> files() const;
    std::vector<manager::v25::client::Feedback> feedbacks() const;

    // A PNG of `w` x `h` pixels in one colour.
    static std::string makePng(int w, int h, unsigned rgb);

private:
    using Reply = FakeManager::Reply;
    using Call = FakeManager::Call;

    FakeManager::Handler guarded(std::function<Reply(const Call&)> handler);
    std::string storeLocked(const std::string& name, const std::string& md5, const std::string& content,
                            std::vector<size_t> chunks);
    manager::v25::client::File::Summary summaryOf(const std::string& id) const;
    manager::v25::client::Feedback::LogRes logResOf(const manager::v25::client::Feedback::CreateReq& req) const;
    std::string now() const;

    std::string token_;
    mutable std::mutex mutex_;
    std::map<std::string, StoredFile> files_;
    std::vector<manager::v25::client::Feedback> feedbacks_;  // oldest first
    int nextFile_ = 0;
    int nextFeedback_ = 0;
    bool uploadFails_ = false;
    DownloadFault fault_ = DownloadFault::none;
    std::chrono::milliseconds delay_{0};
};

// The demo account's feedback centre, seeded, on `manager`.
std::shared_ptr<FeedbackFlows> installDemoFeedback(FakeManager& manager);

}  // namespace fake
