#pragma once

#include "shared/base/base_controller.h"
#include "shared/modules/feedback/feedback_submit_config.h"

#include "kit/reactive.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace kit {
class Clock;
}

namespace net {
class DeviceService;
class GrpcClient;
class GrpcFeedbackRepository;
}  // namespace net

namespace doro {

// The state and rules of one feedback form. Screenshots upload as soon as they are picked; the
// log export is uploaded by submit() itself, so a discarded form leaves no log on the server.
class CommonFeedbackSubmitController : public BaseController {
    Q_OBJECT
public:
    // Without `devices` the device information is not synced when a new feedback opens.
    CommonFeedbackSubmitController(CommonFeedbackSubmitConfig config, net::DeviceService* devices,
                                   net::GrpcClient* client, kit::Clock& clock);
    ~CommonFeedbackSubmitController() override;

    const CommonFeedbackSubmitConfig& config() const { return config_; }

    kit::Rx<FeedbackType> type{FeedbackType::suggestion};
    kit::Rx<QString> content;
    kit::Rx<QString> errorText;
    kit::RxList<UploadItemPtr> images;
    kit::Rx<bool> logEnabled{false};
    kit::Rx<int> logRangeDays{1};
    kit::Rx<int> logExpireDays{7};
    kit::Rx<bool> submitting{false};
    QStringList logFileIds() const { return logFileIds_; }
    int logUploadGeneration() const { return logUploadGeneration_; }

    bool showLogSection() const { return type.value() == FeedbackType::fault; }
    bool isDirty() const;

    void onTypeChanged(FeedbackType value);
    void onContentChanged(const QString& text);
    QCoro::Task<> onImagesPicked(QStringList paths);
    QCoro::Task<> retryImage(int index);
    void removeImage(int index);
    // Confirms the log choice: the range and expiry are kept and the switch turns on; the export
    // itself is uploaded at submit time.
    QCoro::Task<bool> uploadLogFiles(int expireDays, int rangeDays);
    void cancelLogUpload();
    void closeLog();
    // True when the feedback or follow-up was sent.
    QCoro::Task<bool> submit();
    void resetToDefault();

protected:
    void init() override;
    void close() override;

private:
    QCoro::Task<> uploadOne(UploadItemPtr item);
    void toast(const QString& key, bool error, const QString& id = {});

    CommonFeedbackSubmitConfig config_;
    net::DeviceService* devices_;
    // Shared with the calls in flight, which may outlive the controller.
    std::shared_ptr<net::GrpcFeedbackRepository> repository_;
    QStringList logFileIds_;
    int logUploadGeneration_ = 0;
};

}  // namespace doro
