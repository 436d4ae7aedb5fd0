#pragma once

#include "shared/modules/account_setting/account_setting_types.h"

class QWidget;

// The dialogs the account page opens for a change it does not make itself: the bind dialogs of
// phone, e-mail and authenticator, and the password dialog. Registered in kit::Deps; the page
// logs and opens nothing when none is registered.
class AccountSecurityDialogs {
public:
    virtual ~AccountSecurityDialogs() = default;
    virtual void showBindDialog(QWidget* context, CommonAccountSettingDialogType type) = 0;
    virtual void showPasswordDialog(QWidget* context) = 0;
};
