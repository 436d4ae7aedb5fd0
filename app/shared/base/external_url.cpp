#include "shared/base/external_url.h"

#include "kit/log.h"

namespace doro {
namespace {
std::function<void(const QUrl&)>& launcher() {
    static std::function<void(const QUrl&)> fn;
    return fn;
}
const QString kTag = QStringLiteral("ExternalUrl");
}  // namespace

bool isAllowedExternalUrl(const QUrl& url, ExternalUrlPolicy policy) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return policy == ExternalUrlPolicy::httpsOrFixedHttp && scheme == QLatin1String("http");
}

bool openExternalUrl(const QUrl& url, ExternalUrlPolicy policy) {
    if (!isAllowedExternalUrl(url, policy)) {
        // Only the scheme: the address itself may carry tokens.
        kit::log(kit::LogLevel::Warning, kTag,
                 QStringLiteral("Refused to open a URL with scheme \"%1\"").arg(url.scheme()));
        return false;
    }
    if (!launcher()) {
        kit::log(kit::LogLevel::Warning, kTag, QStringLiteral("No URL launcher installed"));
        return false;
    }
    launcher()(url);
    return true;
}

void setExternalUrlLauncher(std::function<void(const QUrl&)> fn) { launcher() = std::move(fn); }

}  // namespace doro
