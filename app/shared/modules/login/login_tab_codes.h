#pragma once

#include "shared/common/auth/countdown_timer_manager.h"

#include <QString>

namespace doro {

// The sent codes of the sign-in tabs: one resend countdown for the phone tab and one for the
// e-mail tab (any key but "phone"), and the account each tab last sent a code to.
class LoginTabCodes {
public:
    CountDownTimerManager& countdown(const QString& key);
    const CountDownTimerManager& countdown(const QString& key) const;
    const QString& lastAccount(const QString& key) const;

    // A code went out on the tab to `account`.
    void remember(const QString& key, const QString& account);
    // Stops the tab's countdown and forgets its account.
    void stop(const QString& key);
    // The tab's account now reads `account`: a code sent to another one stops blocking the tab.
    void accountEdited(const QString& key, const QString& account);
    // The code the tab sent to `account` is still running within a live flow, so it can be
    // entered again without a new one.
    bool canReuse(const QString& key, const QString& account, bool flowActive) const;
    void dispose();

private:
    QString& last(const QString& key);

    CountDownTimerManager phone_;
    CountDownTimerManager email_;
    QString lastPhone_;
    QString lastEmail_;
};

}  // namespace doro
