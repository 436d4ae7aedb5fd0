/*
 * Filters reported errors and writes the remaining ones, with the current route, to the debug log.
 * The handler holds no state, so the one shared instance installed at startup serves every report.
 */
#include "shared/common/widgets/log_error_widget.h"

#include "kit/log.h"
#include "kit/navigator.h"

#include <memory>

namespace doro {

void LogErrorWidget::buildErrorWidget() { kit::setErrorHandler(std::make_shared<LogErrorWidget>()); }

bool LogErrorWidget::isIgnored(const kit::ErrorReport& report) {
    static const char* exceptionNoise[] = {
        "HttpException", "Invalid statusCode", "resolving an image codec", "ImageCodec", "502", "503", "404", "403"};
    // A case-sensitive substring test: the status codes match wherever their digits occur in the
    // exception text.
    for (const char* n : exceptionNoise)
        if (report.exception.contains(QLatin1String(n))) return true;
    return report.stack.contains(QLatin1String("ImageProvider")) || report.stack.contains(QLatin1String("_loadAsync"));
}

void LogErrorWidget::handle(const kit::ErrorReport& report) {
    if (isIgnored(report)) return;
    const QString tag = QString::fromUtf8("UI构建错误");
    kit::Navigator* nav = kit::Navigator::root();
    // Without a root navigator the route is logged as empty, and the report itself is still
    // written.
    const QString route = nav ? nav->currentRoute() : QString();
    kit::log(kit::LogLevel::Debug, tag, QStringLiteral("route: ") + route);
    kit::log(
        kit::LogLevel::Debug, tag,
        QStringLiteral("context: %1, exception: %2, stack: %3").arg(report.context, report.exception, report.stack));
    kit::log(kit::LogLevel::Debug, tag,
             QStringLiteral("report: {context: %1, exception: %2, stack: %3}")
                 .arg(report.context, report.exception, report.stack));
}

}  // namespace doro
