#pragma once

#include "shared/services/app_version/grpc_init_error_type.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <memory>

// Version limits published by the manager. An empty text or "0.0.0" means the limit is not set.
struct VersionInfo {
    QString minVersion;
    QString maxVersion;  // two parts (major.minor) or three
    QString latestVersion;
    QStringList forceUpdateVersions;
};

enum class VersionDialogScene { forceUpdate, incompatible, available };

struct VersionDialogResult {
    bool proceed = true;
};

using SwitchManagerCallback = std::function<QCoro::Task<>()>;

// Everything the version dialog's buttons reach outside the dialog: navigation, the store, the
// manager connection, the sign-out and the system browser. The start-up wiring fills it.
struct VersionDialogEnvironment {
    std::function<QString()> currentRoute;
    std::function<QString()> previousRoute;
    std::function<bool()> canGoBack;
    std::function<void()> goBack;
    std::function<void(const QString&)> pushRoute;
    std::function<void(const QUrl&)> openUrl;
    std::function<void()> recordIgnoreTime;
    std::function<void()> setSkipNextCheck;
    std::function<void()> setForceReconnectOnNextAction;
    std::function<QCoro::Task<>()> logoutVersionIncompatible;
    std::function<QCoro::Task<>()> shutdownManagerConnection;
    std::function<QCoro::Task<>()> removeStoredSession;
    QString portalHost;
};

// The dialog handle the actions close; a shown dialog provides it.
class VersionDialogHandle {
public:
    virtual ~VersionDialogHandle() = default;
    virtual bool isOpen() const = 0;
    // Closes the dialog; `confirmed` is the "true" result that skips the dismiss handling.
    virtual void close(bool confirmed) = 0;
};

// The footer logic of the version dialog: what "cancel"/"switchManager" and
// "versionUpdateVisitWebsite" do in each scene.
class VersionDialogActions {
public:
    VersionDialogActions(VersionDialogScene scene, SwitchManagerCallback onSwitchManager,
                         std::shared_ptr<VersionDialogEnvironment> env);

    VersionDialogScene scene() const { return scene_; }
    bool dismissible() const { return scene_ == VersionDialogScene::available; }
    bool blocking() const { return !dismissible(); }

    QString titleKey() const;
    QString messageKey() const;
    QString firstButtonKey() const;
    QString secondButtonKey() const { return QStringLiteral("versionUpdateVisitWebsite"); }

    // The shown dialog (not owned); reset it to nullptr before the dialog goes away.
    void setDialog(VersionDialogHandle* dialog) { dialog_ = dialog; }

    // First button. Closing the dialog may release this object: nothing of it is used after that.
    QCoro::Task<> handleCancel();
    // Second button.
    void openVersionActionPage();
    // The dialog was closed by back navigation or a tap outside, with a result other than true.
    void onDismissed();

    QCoro::Task<> handleSwitchManager() { return switchManager(env_); }
    static QCoro::Task<> switchManager(std::shared_ptr<VersionDialogEnvironment> env);

private:
    VersionDialogScene scene_;
    SwitchManagerCallback onSwitchManager_;
    std::shared_ptr<VersionDialogEnvironment> env_;
    VersionDialogHandle* dialog_ = nullptr;
};

// Shows the version dialog; the widget layer provides one. The call returns at once while the
// dialog stays on screen.
class VersionDialogPresenter {
public:
    virtual ~VersionDialogPresenter() = default;
    virtual void present(std::shared_ptr<VersionDialogActions> actions) = 0;
};

class VersionChecker {
public:
    VersionChecker() = delete;

    static GrpcInitErrorType checkCompatibility(const QString& currentVersion, const VersionInfo& info);

    // Opens the dialog that fits `result` through `presenter` (not waited for; none: only logged)
    // and tells whether the join may go on.
    static QCoro::Task<VersionDialogResult> showVersionDialog(VersionDialogPresenter* presenter,
                                                              SwitchManagerCallback onSwitchManager,
                                                              GrpcInitErrorType result);

    // The environment of the dialogs shown from now on; nullptr restores the default: navigation
    // through the app shell's navigator, the ignore time and the session wipe through the store,
    // the portal host of the build setting DORO_PORTAL_HOST;
    // the sign-out, the connection shutdown, the two flags and the browser stay for the wiring.
    static void setEnvironment(std::shared_ptr<VersionDialogEnvironment> env);
    static std::shared_ptr<VersionDialogEnvironment> environment();

    // major, minor, patch; an unparsable text gives 0.0.0 (logged).
    static std::array<int, 3> parseVersionParts(const QString& text);
    // -1, 0 or 1 as `current` is lower than, equal to or higher than `limit`.
    static int compareParts(const std::array<int, 3>& current, const std::array<int, 3>& limit);

    static QUrl portalHomeUrl(const QString& portalHost);
};
