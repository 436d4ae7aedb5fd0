#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace engine {
class BinaryMessenger;
}

namespace doro {

// Listens for launch links from the host over "doro/deep_link" and records the campaign
// parameters of doro://open links (a newer link replaces the record and restarts its 7 days).
class RegistrationAttributionService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDeepLinkChannel = "doro/deep_link";
    static constexpr const char* kStoreAttributionChannel = "doro/store_attribution";

    // `platform` is this build's attribution platform; empty means the operating system's
    // ("windows", "linux" or "macos").
    explicit RegistrationAttributionService(QString platform = {}, QObject* parent = nullptr);

    static RegistrationAttributionService& instance();

    // Once per service (later calls do nothing): installs the "onUri" handler, then asks the host
    // for the launch link ("startListening"). A host without the channel leaves attribution off.
    QCoro::Task<> initialize(engine::BinaryMessenger* messenger);
    const QString& platform() const { return platform_; }

    // The operating system's platform name.
    static QString systemPlatform();

private:
    void saveOpenAppUri(const QString& link);
    QCoro::Task<> readGooglePlayInstallReferrer(engine::BinaryMessenger* messenger);

    QString platform_;
    bool initialized_ = false;
};

}  // namespace doro
