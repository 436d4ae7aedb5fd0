#pragma once

#include "fake_manager.h"

#include "manager/v25/client.pb.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// The demo manager's one account, kept in memory and changed by the calls that change it:
// sign-in, MFA and password flows, code sends, profile, identities, TOTP, passkeys, devices and
// Stripe. Calls that carry authorization are answered only for a demo access token (JWT-shaped,
// of any credential type).
//
// Verification codes are "123456". The target of a code send picks its answer: an e-mail
// starting "test" or a phone number ending "2" answers result 2 with the code; "limit" / "3" the
// daily limit (3); "often" / "4" a cooldown of 120 s (4); "nanos" / "5" a cooldown of 90 s given
// in nanoseconds; "wait" / "6" result 1 with a wait of 300 s; anything else result 1 with a wait
// of 60 s.
//
// Password recovery finds the account by its id, e-mail, phone number or user name, and also
// takes an e-mail or a phone number (under 8 digits) that picks a scripted answer as above; it
// offers the e-mail (2) and SMS (3) channels, masked. Its completion sets the password that the
// next sign-in checks.
class DemoAccount {
public:
    static constexpr const char* kCode = "123456";
    static constexpr const char* kRefreshToken = "demo-refresh-token";

    // What AuthGenerateTotpQrCode answers in qr_png.
    enum class QrForm { DataUrl, DoubleEncoded, Broken };

    DemoAccount();

    // Answers every method the account needs on `manager` (the scripts of a test still win).
    void install(FakeManager& manager);

    // Test set-up; each takes the lock.
    void setMfaEnabled(bool on);
    void setHasSubscription(bool on);
    void setQrForm(QrForm form);
    // The "credential_type" of the access tokens handed out from now on ("password" at first).
    void setCredentialType(const std::string& type);
    void addDevice(const std::string& id, const std::string& name, const std::string& serial, bool connected);
    manager::v25::client::User::Info user() const;
    std::vector<manager::v25::client::Device::Info> devices() const;

private:
    using Reply = FakeManager::Reply;
    using Call = FakeManager::Call;
    using Handler = FakeManager::Handler;

    // `handler` under the lock, for the demo token only when `authorized`.
    Handler guarded(bool authorized, std::function<Reply(const Call&)> handler);
    Reply tokens();
    Reply codeAnswer(const std::string& target, bool phone) const;
    std::string newFlow(const std::string& kind);
    Reply authenticatedOrMfa(const std::string& flowToken);

    mutable std::mutex mutex_;
    manager::v25::client::User::Info user_;
    std::string password_ = FakeManager::kDemoPassword;
    std::vector<manager::v25::client::Device::Info> devices_;
    std::map<std::string, std::string> flows_;  // flow token -> "signin", "mfa", "password"
    int nextFlow_ = 0;
    int nextDevice_ = 0;
    int nextPasskey_ = 0;
    // session id -> (relying-party id, challenge) of a bind challenge not yet answered
    std::map<std::string, std::pair<std::string, std::string>> passkeyChallenges_;
    QrForm qrForm_ = QrForm::DataUrl;
    std::string credentialType_ = "password";
};

}  // namespace fake
