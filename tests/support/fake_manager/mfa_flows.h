#pragma once

#include "fake_manager.h"

#include "manager/v25/client.pb.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fake {

// TOTP as an authenticator app computes it: HMAC-SHA1 over the 30 s step counter, six digits.
std::string totpCode(const std::string& secretBytes, std::int64_t unixSeconds);
// RFC 4648 base32 without padding, and back (none for a text that is not base32).
std::string base32Encode(const std::string& bytes);
std::optional<std::string> base32Decode(const std::string& text);

// The MFA side of the manager on top of the demo account's sign-in: accounts that must pass a
// second factor (verify with TOTP, SMS or e-mail; or set one up first), the codes sent, the TOTP
// check with one step of skew, exhausted attempts, and a signed-in session that meets
// "shared.auth.mfa.needed" on its ordinary calls until it passes MFA again (AuthFlowResume).
//
// Which account signs in is read from AuthFlowInit (user name, e-mail or phone number); the
// demo's password and codes still decide the first factor.
class MfaFlows {
public:
    struct Account {
        std::string totpSecret;  // raw bytes; empty: no TOTP bound
        std::string phoneCountryCode, phoneMasked;
        std::string emailMasked;
        // Offered for set-up while nothing is bound.
        std::vector<manager::v25::client::Auth_MfaMethod> setupMethods;
    };

    static constexpr int kMaxAttempts = 5;
    // The demo's MFA accounts: "mfa" (TOTP, phone and e-mail bound, fixed secret) and
    // "mfa-setup" (nothing bound yet).
    static constexpr const char* kDemoTotpSecretBase32 = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

    // Answers the MFA calls on `manager` (installed after the demo account, whose sign-in it wraps).
    void install(FakeManager& manager);

    // Test set-up; each takes the lock.
    void setAccount(const std::string& login, Account account);
    // The signed-in session must pass MFA before its ordinary calls are answered.
    void requireSessionMfa(bool on);
    bool sessionMfaRequired() const;
    // The last code sent for a method (SMS, e-mail), "" when none.
    std::string lastSentCode(manager::v25::client::Auth_MfaMethod method) const;
    // The TOTP secret of the last TOTP set-up answer (base32), "" when none.
    std::string lastSetupSecret() const;
    Account account(const std::string& login) const;
    // Seconds since the epoch the TOTP check uses; the system clock unless set.
    void setNow(std::optional<std::int64_t> unixSeconds);

private:
    using Reply = FakeManager::Reply;
    using Call = FakeManager::Call;

    struct Flow {
        std::string login;
        bool setup = false;
        manager::v25::client::Auth_MfaMethod challenged = manager::v25::client::Auth::MFA_METHOD_UNSPECIFIED;
        std::map<int, std::string> sent;  // method -> code
        int failures = 0;
        // The set-up being confirmed.
        manager::v25::client::Auth_MfaMethod pending = manager::v25::client::Auth::MFA_METHOD_UNSPECIFIED;
        std::string pendingSecret, pendingCode, pendingTarget, pendingCountry;
    };

    bool mfaAccount(const std::string& login) const;
    Reply mfaResult(const std::string& flowToken, const std::string& login);
    Reply verify(const Call& c);
    Reply setupInitiate(const Call& c);
    Reply setupConfirm(const Call& c);
    bool totpMatches(const std::string& secret, const std::string& code) const;
    Reply failure(const std::string& flowToken, Flow& flow, const char* code);
    std::int64_t now() const;
    std::string newCode();

    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> initLogins_;  // flow token of AuthFlowInit -> login
    std::map<std::string, Flow> flows_;
    std::map<int, std::string> lastSent_;
    std::string lastSetupSecret_;
    std::string sessionLogin_ = FakeManager::kDemoUser;
    bool sessionMfa_ = false;
    std::optional<std::int64_t> now_;
    int nextFlow_ = 0;
    unsigned nextCode_ = 0;
};

// The demo's MFA flows on `manager`.
std::shared_ptr<MfaFlows> installDemoMfa(FakeManager& manager);

}  // namespace fake
