#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

namespace doro {

// Picks image files through the host's file-selector channel ("plugins.doro/file_selector",
// method "openFiles"); no answer, an error or no handler picks nothing.
class FeedbackFilePicker {
public:
    static constexpr const char* kChannel = "plugins.doro/file_selector";

    // `maxFiles` 0 means no limit.
    static QCoro::Task<QStringList> pickImages(int maxFiles, QStringList extensions);
};

}  // namespace doro
