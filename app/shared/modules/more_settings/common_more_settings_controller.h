#pragma once

#include "shared/base/base_controller.h"

#include "kit/reactive.h"
#include "kit/subscription.h"

#include <QString>

#include <qcoro/qcorotask.h>

class ManagerConfig;
class UserModel;

namespace kit {
class Translations;
}

namespace net {
class LogoutHandler;
}

namespace doro {

class DoroManager;

// The page options; the desktop uses the default: white background, no radius, no side padding.
struct CommonMoreSettingsConfig {
    QString background = QStringLiteral("#FFFFFF");
    double radius = 0;
    double sidePadding = 0;
};

// The settings page: language, the manager-address row's visibility, the agreement pages, the
// way to account security and feedback, and logout.
class CommonMoreSettingsController : public BaseController {
    Q_OBJECT
public:
    // `translations` takes the new language when the language service is not there.
    CommonMoreSettingsController(ManagerConfig& config, UserModel& user, DoroManager* manager,
                                 net::LogoutHandler* logout, kit::Translations& translations,
                                 QObject* parent = nullptr);

    kit::Rx<QString> languageValue{QStringLiteral("system")};
    kit::Rx<bool> showManagerAddress{false};

    ManagerConfig& managerConfig() const { return config_; }

    void updateManagerAddressVisibility();
    // "system", "zh" or "en"; anything else is ignored.
    void changeLanguage(const QString& value);
    void requestAccountSecurity();
    void requestFeedback();
    void openUserServiceAgreement();
    void openPrivacyPolicy();
    // Signs out through the logout handler; false without one.
    QCoro::Task<bool> performLogout();

    QString lastConnectionHost() const;
    QString currentVersionText() const;
    QString userAgreementTitle() const;

protected:
    void init() override;
    void close() override;

private:
    ManagerConfig& config_;
    UserModel& user_;
    DoroManager* manager_;
    net::LogoutHandler* logout_;
    kit::Translations& translations_;
    kit::Subscription watch_;
};

}  // namespace doro
