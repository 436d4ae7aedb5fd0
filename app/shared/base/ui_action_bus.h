#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A callback carried in a UI action value (for example the loading overlay's cancel callback):
// QVariant::fromValue(UiCallback(...)).
using UiCallback = std::function<void()>;
Q_DECLARE_METATYPE(UiCallback)

namespace doro {

// What a controller asks its view to do. Compared by identity only.
enum class UiActionType {
    commonShowDialog,
    commonShowToast,
    commonShowResult,
    commonNavigate,
    commonCloseDialog,
    commonOpenExternalUrl,
    commonLoading,
    commonSetState,
    deviceManagementCloseDialog,
    deviceManagementShowResult,
    configManagerSwitchSuccess,
    loginManagerChange,
    loginShowPrivacyDialog,
    loginShowGoManagerConfirm,
    loginRequestAppleSignIn,
    loginShowCancelableLoading,
    loginRequestGoogleSignIn,
    loginExitCodeInput,
    connectionLookDetail,
    mySubscribeRequestUpgrade,
    accountSettingNavigateToAccountSecurity,
    accountSettingNavigateToPasskeyList,
    moreSettingsNavigateToFeedback,
    feedbackRequestExit,
    subscriptionCheckout,
};

// Handlers get the three values of an action; a missing value is an invalid QVariant.
using UiActionHandler = std::function<void(const QVariant& data1, const QVariant& data2, const QVariant& data3)>;
// Returns true when it consumed the action (the handlers then do not see it).
using UiActionInterceptor = std::function<bool(const QVariant& data1, const QVariant& data2, const QVariant& data3)>;

// Cancels one handler or interceptor; only the first cancel does anything.
class UiActionSubscription {
public:
    UiActionSubscription() = default;
    explicit UiActionSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    void cancel() {
        if (auto fn = std::exchange(cancel_, {})) fn();
    }

private:
    std::function<void()> cancel_;
};

// A controller's bus of UI actions: handlers per action and owner (one per owner, a later one
// replacing the earlier but keeping its place), at most one interceptor per action. emitAction() runs
// the interceptor, then, unless it consumed the action, every handler in the order their owners
// first subscribed, synchronously.
class UiActionBus {
public:
    UiActionBus() = default;
    UiActionBus(const UiActionBus&) = delete;
    UiActionBus& operator=(const UiActionBus&) = delete;
    ~UiActionBus();

    UiActionSubscription on(UiActionType type, UiActionHandler handler, const void* owner);
    UiActionSubscription intercept(UiActionType type, UiActionInterceptor interceptor);
    void removeInterceptor(UiActionType type);
    void emitAction(UiActionType type, const QVariant& data1 = {}, const QVariant& data2 = {},
                    const QVariant& data3 = {});
    // Drops every handler and interceptor; later emits reach nobody.
    void close();

    int handlerCount(UiActionType type) const;
    bool hasInterceptor(UiActionType type) const;

private:
    struct HandlerEntry {
        qint64 id;
        std::shared_ptr<UiActionHandler> handler;
    };
    struct InterceptorEntry {
        qint64 id;
        std::shared_ptr<UiActionInterceptor> interceptor;
    };
    struct State {
        // Inner lists keep the owners in the order they first subscribed.
        std::map<UiActionType, std::vector<std::pair<const void*, HandlerEntry>>> handlers;
        std::map<UiActionType, InterceptorEntry> interceptors;
        qint64 counter = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Kinds of the common dialog payload.
enum class CommonShowDialogType { confirmUnbind, warning, know, deleteAccount };
enum class CommonDialogLevel { error, warning };

QString commonShowDialogTypeText(CommonShowDialogType type);
QString commonDialogLevelText(CommonDialogLevel level);
// The kind whose text equals the value's text form; none for none, an empty text or no match.
std::optional<CommonShowDialogType> commonShowDialogTypeFrom(const QVariant& value);
std::optional<CommonDialogLevel> commonDialogLevelFrom(const QVariant& value);

// Builders of the common dialog payload.
struct CommonShowDialogPayload {
    static QVariantMap confirmUnbind(const QString& message);
    static QVariantMap warning(const QString& info);
};

}  // namespace doro
