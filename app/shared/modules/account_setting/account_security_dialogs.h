#pragma once

#include "shared/modules/account_setting/account_setting_types.h"

class QWidget;

// The bind dialogs of phone, e-mail and authenticator that the account page opens. Registered in
// kit::Deps; the page logs and opens nothing when none is registered.
class AccountSecurityDialogs {
public:
    virtual ~AccountSecurityDialogs() = default;
    virtual void showBindDialog(QWidget* context, CommonAccountSettingDialogType type) = 0;
};
