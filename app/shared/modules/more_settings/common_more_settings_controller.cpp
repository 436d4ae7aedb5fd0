/*
 * Holds the state of the settings page in two reactive values, the chosen language and whether the
 * manager address is shown, and carries out its commands. init() fills both values and starts
 * listening to the configuration; close() ends that. Navigation and web pages are requested as UI
 * actions, while a language change and logout are carried out from here.
 */
#include "shared/modules/more_settings/common_more_settings_controller.h"

#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/more_settings/more_settings_text.h"
#include "shared/net/net_services.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/log.h"
#include "kit/translations.h"

namespace doro {
namespace {
const QString kCommonMoreSettingsControllerTag = QStringLiteral("DOMAINCHK");
}  // namespace

CommonMoreSettingsController::CommonMoreSettingsController(ManagerConfig& config, UserModel& user, DoroManager* manager,
                                                           net::LogoutHandler* logout, kit::Translations& translations,
                                                           QObject* parent)
    : BaseController(parent),
      config_(config),
      user_(user),
      manager_(manager),
      logout_(logout),
      translations_(translations) {}

// A stored language other than "zh" or "en", including none, is presented as "system"; storage
// itself is left as it is.
void CommonMoreSettingsController::init() {
    const QString stored = AppVersionStorage::getLanguage();
    const bool known = stored == QLatin1String("zh") || stored == QLatin1String("en");
    languageValue = known ? stored : QStringLiteral("system");
    updateManagerAddressVisibility();
    // The callback captures `this`, so the subscription is kept in `watch_` for close() to cancel.
    watch_ = config_.showManagerAddressInHome.listen([this](const bool&) { updateManagerAddressVisibility(); });
}

void CommonMoreSettingsController::close() { watch_.cancel(); }

void CommonMoreSettingsController::updateManagerAddressVisibility() {
    const bool show = config_.showManagerAddressInHome();
    showManagerAddress = show;
    const QString v = show ? QStringLiteral("true") : QStringLiteral("false");
    kit::log(kit::LogLevel::Debug, kCommonMoreSettingsControllerTag,
             QStringLiteral("MoreSettings visibility: shouldShowManagerAddress=%1 (from showManagerAddressInHome=%2)")
                 .arg(v, v));
}

// The choice is stored before anything is applied, because the locale is worked out from storage.
// "system" is kept as the absence of a stored language, not as a value.
void CommonMoreSettingsController::changeLanguage(const QString& value) {
    if (value != QLatin1String("system") && value != QLatin1String("zh") && value != QLatin1String("en")) return;
    if (value == QLatin1String("system")) AppVersionStorage::clearLanguage();
    else AppVersionStorage::setLanguage(value);
    languageValue = value;
    // The language service applies the stored choice (or the device locale) with its theme.
    if (AppVersionService* service = AppVersionService::instance()) {
        service->didChangeLocales({});
        return;
    }
    // Without the service, both steps are needed: the default locale governs QLocale objects
    // created from now on, and the translations object has to be told separately.
    const QLocale locale = AppVersionService::storedLocaleFor(QLocale::system());
    QLocale::setDefault(locale);
    translations_.setLocale(locale);
}

void CommonMoreSettingsController::requestAccountSecurity() {
    emitUiAction(UiActionType::accountSettingNavigateToAccountSecurity);
}

void CommonMoreSettingsController::requestFeedback() { emitUiAction(UiActionType::moreSettingsNavigateToFeedback); }

void CommonMoreSettingsController::openUserServiceAgreement() {
    // The language is resolved on each request, so the page opened follows a change made on this
    // screen.
    emitUiAction(UiActionType::commonOpenExternalUrl,
                 userAgreementUrl(AppVersionStorage::resolveWebLanguage()).toString());
}

void CommonMoreSettingsController::openPrivacyPolicy() {
    emitUiAction(UiActionType::commonOpenExternalUrl,
                 privacyPolicyUrl(AppVersionStorage::resolveWebLanguage()).toString());
}

// The result is the handler's own; a missing handler is logged and reported as false, the same
// value as a failed logout would give the caller.
QCoro::Task<bool> CommonMoreSettingsController::performLogout() {
    if (!logout_) {
        kit::log(kit::LogLevel::Warning, QStringLiteral("MoreSettings"),
                 QStringLiteral("No logout handler registered"));
        co_return false;
    }
    co_return co_await logout_->logout(QString(), QStringLiteral("normal"));
}

// Without a manager the raw address is empty and still goes through the same conversion.
QString CommonMoreSettingsController::lastConnectionHost() const {
    const QString raw = manager_ ? manager_->history().getLastConnection() : QString();
    const QString host = managerHostForDisplay(raw);
    // Both values go into one arg() call, which replaces the markers in a single pass, so a "%2"
    // inside the raw address is not taken for a marker.
    kit::log(kit::LogLevel::Debug, kCommonMoreSettingsControllerTag,
             QStringLiteral("MoreSettings host: raw=\"%1\" host=\"%2\"").arg(raw, host));
    return host;
}

// A version of "1.2.0" gives "v1.2.0"; an empty one leaves just "v".
QString CommonMoreSettingsController::currentVersionText() const {
    return QStringLiteral("v") + user_.deviceModel.appVersion;
}

QString CommonMoreSettingsController::userAgreementTitle() const { return kit::tr(QStringLiteral("serviceAgreement")); }

}  // namespace doro
