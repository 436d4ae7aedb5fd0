#pragma once

#include <QUrl>

namespace doro {

enum class ExternalUrlPolicy {
    httpsOnly,         // every address that comes from the manager, a user or a UI action
    httpsOrFixedHttp,  // only for a fixed web page of our own that is named in code
    otpauthOnly        // only the authenticator enrolment address the app builds itself
};

// True when `url` may be opened outside the app under `policy`: a valid absolute URL with a host
// whose scheme is "https" (or "http" under httpsOrFixedHttp); under otpauthOnly the scheme
// "otpauth" and nothing else.
bool isAllowedExternalUrl(const QUrl& url, ExternalUrlPolicy policy = ExternalUrlPolicy::httpsOnly);

// Hands a URL to the system's browser; registered in kit::Deps under UrlLauncher.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual void launch(const QUrl& url) = 0;
};

// Opens `url` through the registered UrlLauncher when allowed; a refused URL, or one with no
// launcher registered, is logged and not opened. Returns whether it was handed to the launcher.
bool openExternalUrl(const QUrl& url, ExternalUrlPolicy policy = ExternalUrlPolicy::httpsOnly);

}  // namespace doro
