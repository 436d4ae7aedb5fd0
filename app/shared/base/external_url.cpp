/*
 * Decides by policy whether a URL may leave the app and hands it to the registered launcher. The
 * policy check comes before the launcher lookup, and true means only that launch() was called, not
 * that a page opened.
 */
#include "shared/base/external_url.h"

#include "kit/deps.h"
#include "kit/log.h"

namespace doro {
namespace {
const QString kExternalUrlTag = QStringLiteral("ExternalUrl");
}  // namespace

bool isAllowedExternalUrl(const QUrl& url, ExternalUrlPolicy policy) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    // Decided before the https test, so this policy refuses https as well.
    if (policy == ExternalUrlPolicy::otpauthOnly) return scheme == QLatin1String("otpauth");
    if (scheme == QLatin1String("https")) return true;
    return policy == ExternalUrlPolicy::httpsOrFixedHttp && scheme == QLatin1String("http");
}

bool openExternalUrl(const QUrl& url, ExternalUrlPolicy policy) {
    if (!isAllowedExternalUrl(url, policy)) {
        // Only the scheme: the address itself may carry tokens.
        kit::log(kit::LogLevel::Warning, kExternalUrlTag,
                 QStringLiteral("Refused to open a URL with scheme \"%1\"").arg(url.scheme()));
        return false;
    }
    UrlLauncher* launcher = kit::Deps::instance().tryFind<UrlLauncher>();
    if (!launcher) {
        kit::log(kit::LogLevel::Warning, kExternalUrlTag, QStringLiteral("No URL launcher registered; not opened"));
        return false;
    }
    launcher->launch(url);
    return true;
}

}  // namespace doro
