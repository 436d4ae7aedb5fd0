#pragma once

#include <QUrl>

#include <functional>

namespace doro {

enum class ExternalUrlPolicy {
    httpsOnly,        // every address that comes from the manager, a user or a UI action
    httpsOrFixedHttp  // only for a fixed web page of our own that is named in code
};

// True when `url` may be opened outside the app under `policy`: a valid absolute URL with a host
// whose scheme is "https" (or "http" under httpsOrFixedHttp).
bool isAllowedExternalUrl(const QUrl& url, ExternalUrlPolicy policy = ExternalUrlPolicy::httpsOnly);

// Opens `url` in the system's browser when allowed; anything else is refused and logged.
// Returns whether it was handed to the launcher.
bool openExternalUrl(const QUrl& url, ExternalUrlPolicy policy = ExternalUrlPolicy::httpsOnly);

// The URL launcher (over its channel) installs itself here; until then an allowed URL is logged
// as not opened.
void setExternalUrlLauncher(std::function<void(const QUrl&)> launcher);

}  // namespace doro
