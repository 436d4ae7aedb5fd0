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

// The routes the version dialog's actions move through.
class VersionDialogNavigation {
public:
    virtual ~VersionDialogNavigation() = default;
    virtual QString currentRoute() const = 0;
    virtual QString previousRoute() const = 0;
    virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;
    virtual void pushRoute(const QString& route) = 0;
};

// What the actions do to the session: the stored ignore time and session, the manager
// connection, the sign-out, and the flags of the next join and the next sign-in.
class VersionDialogSession {
public:
    virtual ~VersionDialogSession() = default;
    virtual void recordIgnoreTime() = 0;
    virtual void setSkipNextCheck() = 0;
    virtual void setForceReconnectOnNextAction() = 0;
    virtual QCoro::Task<> logoutVersionIncompatible() = 0;
    virtual QCoro::Task<> shutdownManagerConnection() = 0;
    virtual QCoro::Task<> removeStoredSession() = 0;
};

// The portal page in the system browser.
class VersionDialogBrowser {
public:
    virtual ~VersionDialogBrowser() = default;
    virtual QString portalHost() const = 0;
    virtual void openUrl(const QUrl& url) = 0;
};

// Everything the version dialog's buttons reach outside the dialog; a part left empty does
// nothing. The service registrations fill it.
struct VersionDialogEnvironment {
    std::shared_ptr<VersionDialogNavigation> navigation;
    std::shared_ptr<VersionDialogSession> session;
    std::shared_ptr<VersionDialogBrowser> browser;
};

// Navigation through the app shell's navigator (nothing without one).
class RootNavigatorVersionNavigation : public VersionDialogNavigation {
public:
    QString currentRoute() const override;
    QString previousRoute() const override;
    bool canGoBack() const override;
    void goBack() override;
    void pushRoute(const QString& route) override;
};

// The ignore time and the session wipe through the store; the sign-out, the connection shutdown
// and the two flags do nothing here.
class StoredVersionDialogSession : public VersionDialogSession {
public:
    void recordIgnoreTime() override;
    void setSkipNextCheck() override {}
    void setForceReconnectOnNextAction() override {}
    QCoro::Task<> logoutVersionIncompatible() override;
    QCoro::Task<> shutdownManagerConnection() override;
    QCoro::Task<> removeStoredSession() override;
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
    VersionDialogActions(VersionDialogScene scene, SwitchManagerCallback onSwitchManager, VersionDialogEnvironment env);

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
    static QCoro::Task<> switchManager(VersionDialogEnvironment env);

private:
    VersionDialogScene scene_;
    SwitchManagerCallback onSwitchManager_;
    VersionDialogEnvironment env_;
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

    // Opens the dialog that fits `result` through `presenter` (not waited for; none: only logged),
    // its actions reaching `env`, and tells whether the join may go on.
    static QCoro::Task<VersionDialogResult> showVersionDialog(VersionDialogPresenter* presenter,
                                                              VersionDialogEnvironment env,
                                                              SwitchManagerCallback onSwitchManager,
                                                              GrpcInitErrorType result);

    // The portal host of the build setting DORO_PORTAL_HOST.
    static QString builtInPortalHost();

    // major, minor, patch; an unparsable text gives 0.0.0 (logged).
    static std::array<int, 3> parseVersionParts(const QString& text);
    // -1, 0 or 1 as `current` is lower than, equal to or higher than `limit`.
    static int compareParts(const std::array<int, 3>& current, const std::array<int, 3>& limit);

    static QUrl portalHomeUrl(const QString& portalHost);
};
