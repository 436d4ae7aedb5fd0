#pragma once

#include "shared/base/external_url.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace engine {
class BinaryMessenger;
}

namespace doro {

inline constexpr const char* kUrlLauncherChannel = "doro/url_launcher";

// Asks the host whether it can open an address and opens it; registered in kit::Deps.
class ExternalUrlOpener {
public:
    virtual ~ExternalUrlOpener() = default;
    virtual QCoro::Task<bool> canLaunch(QUrl url) = 0;
    // True when the host reports the address opened.
    virtual QCoro::Task<bool> launch(QUrl url) = 0;
};

// The host's URL launcher on the channel "doro/url_launcher": "canLaunch" and "launch", each
// with the address as text and a bool answer. A channel error is thrown; a missing host handler
// answers false. Also serves as the app's UrlLauncher (launch without waiting).
class UrlLauncherChannel final : public ExternalUrlOpener, public UrlLauncher {
public:
    explicit UrlLauncherChannel(engine::BinaryMessenger* messenger);

    QCoro::Task<bool> canLaunch(QUrl url) override;
    QCoro::Task<bool> launch(QUrl url) override;
    void launch(const QUrl& url) override;

private:
    QCoro::Task<bool> ask(QString method, QUrl url);

    engine::BinaryMessenger* messenger_;
};

}  // namespace doro
