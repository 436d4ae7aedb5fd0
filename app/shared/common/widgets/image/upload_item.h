#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace doro {

enum class UploadStatus { idle, uploading, success, failed };

// One picked screenshot. The form's list and the uploader's tiles share the same object, which
// the upload changes in place.
struct UploadItem {
    QString localPath;
    UploadStatus status = UploadStatus::uploading;
    std::optional<QString> fileId;  // set on success only
};

using UploadItemPtr = std::shared_ptr<UploadItem>;

}  // namespace doro
