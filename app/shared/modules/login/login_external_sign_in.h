#pragma once

#include "shared/base/ui_action_bus.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QWidget;

namespace kit {
class OverlayLayer;
class Timer;
}  // namespace kit

namespace doro {

class CancelableLoadingDialog;
class CommonLoginController;
class GoogleAuthService;

// The sign-in screen's side of the Google and Apple sign-ins: it answers the controller's
// loginRequestGoogleSignIn, loginRequestAppleSignIn and loginShowCancelableLoading, runs the
// desktop sign-ins, shows the cancelable loading dialog over the window and hands the token (or
// none) back to the controller. It lives as a child of `parent`, the screen, and stops with it.
// Without `google` a Google sign-in fails as unavailable.
class LoginExternalSignIn : public QObject {
    Q_OBJECT
public:
    LoginExternalSignIn(CommonLoginController* controller, GoogleAuthService* google, QWidget* parent);
    ~LoginExternalSignIn() override;

    // The open (or opening) cancelable dialog and the request it belongs to.
    bool isDialogShown() const { return dialogShown_; }
    std::optional<int> dialogRequestId() const { return dialogRequestId_; }
    CancelableLoadingDialog* dialog() const { return dialog_; }

private:
    void handleLoginRequestGoogleSignIn(std::optional<int> requestId);
    QCoro::Task<> runGoogleSignIn(std::optional<int> requestId);
    void handleLoginRequestAppleSignIn(std::optional<int> requestId);
    QCoro::Task<> runAppleSignIn(std::optional<int> requestId);
    void handleLoginShowCancelableLoading(const QVariant& show, const QVariant& kind, std::optional<int> requestId);
    void showCancelableLoadingDialog(bool isApple, std::optional<int> requestId);
    void openDialog(bool isApple, std::optional<int> requestId);
    void dismissCancelableLoadingDialog();
    void clearDialogState();
    void completeGoogle(std::optional<int> requestId, std::optional<QString> idToken, std::optional<QString> email);
    void completeApple(std::optional<int> requestId, std::optional<QString> identityToken);
    // Ends the browser session of an Apple request, so that its port closes.
    void cancelAppleSession(std::optional<int> requestId);
    bool mounted() const { return !screen_.isNull(); }

    QPointer<CommonLoginController> controller_;
    GoogleAuthService* google_;
    QPointer<QWidget> screen_;
    std::vector<UiActionSubscription> subscriptions_;

    bool dialogShown_ = false;
    bool dismissPending_ = false;
    std::optional<int> dialogRequestId_;
    bool dialogBuilt_ = false;
    QPointer<CancelableLoadingDialog> dialog_;
    // The layer the dialog was opened on.
    QPointer<kit::OverlayLayer> dialogLayer_;
    kit::Timer* delayTimer_ = nullptr;
    std::optional<int> delayedRequestId_;
    // Apple request id -> login id of its browser session.
    QMap<int, QString> appleSessions_;
};

}  // namespace doro
