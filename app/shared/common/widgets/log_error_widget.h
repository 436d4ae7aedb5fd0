#pragma once

#include "kit/error_hook.h"

#include <QString>

namespace doro {

// The app's handler of errors that escape a view's build, an action handler or a spawned task:
// network and image-loading noise is ignored, the rest goes to the log at debug level under
// "UI构建错误"; nothing is shown and the app goes on.
class LogErrorWidget final : public kit::ErrorHandler {
public:
    // Installs the handler as kit's error handler.
    static void buildErrorWidget();
    static bool isIgnored(const kit::ErrorReport& report);
    void handle(const kit::ErrorReport& report) override;
};

}  // namespace doro
