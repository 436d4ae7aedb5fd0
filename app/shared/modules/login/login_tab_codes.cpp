/*
 * Maps a tab key onto one of two slots, each pairing a countdown with the account a code last went
 * to. The edit and reuse checks need both halves of a slot, and stop() resets them together.
 * remember() records only the account; the countdown is started separately through countdown().
 */
#include "shared/modules/login/login_tab_codes.h"

namespace doro {

namespace {
bool isPhoneTab(const QString& key) { return key == QLatin1String("phone"); }
}  // namespace

CountDownTimerManager& LoginTabCodes::countdown(const QString& key) { return isPhoneTab(key) ? phone_ : email_; }

const CountDownTimerManager& LoginTabCodes::countdown(const QString& key) const {
    return isPhoneTab(key) ? phone_ : email_;
}

const QString& LoginTabCodes::lastAccount(const QString& key) const {
    return isPhoneTab(key) ? lastPhone_ : lastEmail_;
}

QString& LoginTabCodes::last(const QString& key) { return isPhoneTab(key) ? lastPhone_ : lastEmail_; }

void LoginTabCodes::remember(const QString& key, const QString& account) { last(key) = account; }

void LoginTabCodes::stop(const QString& key) {
    countdown(key).stopCountdown();
    last(key).clear();
}

// With a code sent to "123", editing the field to "1234" stops the countdown. Typing "123" again
// does not revive it, because stop() has cleared the account.
void LoginTabCodes::accountEdited(const QString& key, const QString& account) {
    const QString& sentTo = lastAccount(key);
    if (countdown(key).isCounting() && !sentTo.isEmpty() && sentTo != account) stop(key);
}

bool LoginTabCodes::canReuse(const QString& key, const QString& account, bool flowActive) const {
    const QString& sentTo = lastAccount(key);
    return flowActive && countdown(key).isCounting() && !sentTo.isEmpty() && sentTo == account;
}

void LoginTabCodes::dispose() {
    phone_.dispose();
    email_.dispose();
}

}  // namespace doro
