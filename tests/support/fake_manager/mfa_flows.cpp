/*
 * Adds a second factor to a manager's sign-in by wrapping the handlers installed before it.
 * AuthFlowInit links a flow token to a login; a passed AuthFlowVerify for a login in accounts_ is
 * then answered with a new flow that asks either for a code or for a method to be bound first.
 * Challenge, verify and setup calls work on that flow until it succeeds or runs out of attempts,
 * while unknown tokens go to the wrapped handlers. Accounts, flows and session state share mutex_;
 * the private helpers expect it to be held already and do not lock.
 */
#include "mfa_flows.h"

#include "flow_messages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <qrencode.h>

#include <cstdio>
#include <ctime>

namespace fake {

namespace pb = manager::v25::client;

namespace {

constexpr const char* kIssuer = "Doro Demo";
// The position of a character is its five-bit value: A is 0, Z is 25, 2 is 26 and 7 is 31. The
// encoder indexes it and the decoder searches it.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The common answer for a token that names no flow, or a flow at the wrong stage, such as
// verifying one that still has to bind a method.
FakeManager::Reply flowTokenInvalid() {
    return FakeManager::Reply::envelope("shared.auth.flow_token_invalid", "", grpc::StatusCode::INVALID_ARGUMENT);
}

// "otpauth://totp/<issuer>:<account>?secret=...&issuer=..." with blanks escaped.
std::string otpauthUri(const std::string& account, const std::string& secretBase32) {
    // Replaces blanks only, so "Doro Demo" becomes "Doro%20Demo"; other characters go through as
    // they are.
    auto escape = [](const std::string& s) {
        std::string out;
        for (char ch : s) out += ch == ' ' ? std::string("%20") : std::string(1, ch);
        return out;
    };
    return "otpauth://totp/" + escape(kIssuer) + ":" + escape(account) + "?secret=" + secretBase32 +
           "&issuer=" + escape(kIssuer) + "&algorithm=SHA1&digits=6&period=30";
}

// The text as a QR code in a PNG, 4 pixels a module with a quiet zone of 4 modules.
std::string qrPng(const std::string& text) {
    // Version 0 lets the library choose the smallest symbol that fits, and the last argument keeps
    // upper and lower case apart. Null means the text could not be encoded, and the result is then
    // empty.
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return {};
    // A symbol 21 modules wide gives (21 + 8) * 4 = 116 pixels a side.
    const int scale = 4, margin = 4, size = (code->width + 2 * margin) * scale;
    QImage image(size, size, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        image.setPixel((x + margin) * scale + dx, (y + margin) * scale + dy, qRgb(0, 0, 0));
    QRcode_free(code);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Returns Base64 text rather than raw PNG bytes, ready for the data URI built in
    // setupInitiate().
    return png.toBase64().toStdString();
}

}  // namespace

// Computes a six-digit time-based code. The secret is the raw key, not its Base32 form, so text
// has to pass through base32Decode() first.
std::string totpCode(const std::string& secret, std::int64_t unixSeconds) {
    // Times within the same 30 seconds share a counter and therefore a code: 30 to 59 all give 1.
    std::uint64_t counter = std::uint64_t(unixSeconds / 30);
    unsigned char msg[8];
    // Fills from the last byte backwards, so the counter is hashed in big-endian order whatever
    // the machine's own order is.
    for (int i = 7; i >= 0; --i) {
        msg[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), secret.data(), int(secret.size()), msg, sizeof msg, mac, &len);
    // The low four bits of the last byte give an offset from 0 to 15. A SHA-1 result has 20 bytes,
    // so the four bytes read from there end at index 18 at the latest.
    const int offset = mac[len - 1] & 0x0f;
    // Clearing the top bit leaves a 31-bit number, so its sign cannot matter.
    const std::uint32_t bin = (std::uint32_t(mac[offset] & 0x7f) << 24) | (std::uint32_t(mac[offset + 1]) << 16) |
                              (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    char out[7];
    // Leading zeros are kept: a remainder of 1234 gives "001234", which matters because codes are
    // compared as text.
    std::snprintf(out, sizeof out, "%06u", unsigned(bin % 1000000));
    return out;
}

// Writes no '=' padding. The byte 0x66 has the bits 01100 110; the first five give 12, M, and the
// other three are filled up to 11000, which is 24, Y, so the result is "MY".
std::string base32Encode(const std::string& bytes) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char ch : bytes) {
        buffer = (buffer << 8) | ch;
        bits += 8;
        // At most four bits are left over from the byte before, so a new byte yields one or two
        // characters. Used bits stay in the buffer, but the mask hides them.
        while (bits >= 5) {
            out += kAlphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
    return out;
}

// Accepts lower case and stops at the first '='. Any other character outside the alphabet, a blank
// included, makes the whole text invalid; an empty text gives an empty string.
std::optional<std::string> base32Decode(const std::string& text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char ch : text) {
        if (ch == '=') break;
        const char up = (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
        const char* at = nullptr;
        for (const char* p = kAlphabet; *p; ++p)
            if (*p == up) at = p;
        if (!at) return std::nullopt;
        buffer = (buffer << 5) | unsigned(at - kAlphabet);
        bits += 5;
        // For "MY" the buffer holds 12 * 32 + 24 = 408 in ten bits; shifting by two gives 0x66.
        // The two bits left at the end are filler and are dropped.
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

// Replaces an existing account completely. Flows keep the login and not a copy, so one already
// running is checked against the new data.
void MfaFlows::setAccount(const std::string& login, Account account) {
    std::lock_guard lock(mutex_);
    accounts_[login] = std::move(account);
}

void MfaFlows::requireSessionMfa(bool on) {
    std::lock_guard lock(mutex_);
    sessionMfa_ = on;
}

bool MfaFlows::sessionMfaRequired() const {
    std::lock_guard lock(mutex_);
    return sessionMfa_;
}

// The latest code for this method over all flows, so a later send for another login replaces it.
// Empty when none was sent.
std::string MfaFlows::lastSentCode(pb::Auth_MfaMethod method) const {
    std::lock_guard lock(mutex_);
    auto it = lastSent_.find(int(method));
    return it == lastSent_.end() ? std::string() : it->second;
}

std::string MfaFlows::lastSetupSecret() const {
    std::lock_guard lock(mutex_);
    return lastSetupSecret_;
}

// An unknown login gives a blank Account, which looks the same as one stored without any details.
MfaFlows::Account MfaFlows::account(const std::string& login) const {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(login);
    return it == accounts_.end() ? Account{} : it->second;
}

// A value stops the clock at that second, which makes time-based codes predictable in a test;
// nullopt returns to the system time.
void MfaFlows::setNow(std::optional<std::int64_t> unixSeconds) {
    std::lock_guard lock(mutex_);
    now_ = unixSeconds;
}

// Does not lock: totpMatches() calls it while the mutex is held, and locking again would deadlock.
std::int64_t MfaFlows::now() const { return now_ ? *now_ : std::int64_t(std::time(nullptr)); }

std::string MfaFlows::newCode() {
    // Distinct codes, so that a code of one send never passes for another.
    char out[7];
    // Each send moves on by 13579: a count of 1 gives 260389 and 2 gives 273968. The remainder
    // keeps the result within six digits.
    std::snprintf(out, sizeof out, "%06u", (246810u + 13579u * ++nextCode_) % 1000000u);
    return out;
}

bool MfaFlows::mfaAccount(const std::string& login) const { return accounts_.count(login) > 0; }

bool MfaFlows::totpMatches(const std::string& secret, const std::string& code) const {
    // An account without a secret matches no code.
    if (secret.empty()) return false;
    const std::int64_t t = now();
    // Allows one step of clock difference either way: at second 60 the codes for counters 1, 2 and
    // 3 pass, which are those of seconds 30 to 119.
    for (int skew = -1; skew <= 1; ++skew)
        if (totpCode(secret, t + skew * 30) == code) return true;
    return false;
}

// Starts a flow under the given token and builds the answer that announces it. What the account
// has bound decides the kind: with a secret, phone or email it asks for a code, with none it asks
// for setup.
FakeManager::Reply MfaFlows::mfaResult(const std::string& flowToken, const std::string& login) {
    const Account& a = accounts_[login];
    Flow& flow = flows_[flowToken];
    // Clears codes, challenge and failure count, so nothing carries over should the token already
    // be in use.
    flow = Flow{};
    flow.login = login;
    auto result = message<pb::Auth::FlowResult>();
    result->set_flow_token(flowToken);
    const bool bound = !a.totpSecret.empty() || !a.phoneMasked.empty() || !a.emailMasked.empty();
    // Checked by the later calls: a setup flow cannot be challenged or verified, and a verify flow
    // cannot bind a method.
    flow.setup = !bound;
    if (!bound) {
        result->set_state(pb::Auth::LOGIN_FLOW_MFA_SETUP);
        for (auto m : a.setupMethods) result->add_available_setup_methods(m);
        return Reply::ok(result);
    }
    result->set_state(pb::Auth::LOGIN_FLOW_MFA_VERIFY);
    if (!a.emailMasked.empty()) {
        auto* e = result->add_available_mfa_methods();
        e->set_method(pb::Auth::MFA_METHOD_EMAIL);
        e->set_masked_target(a.emailMasked);
    }
    if (!a.phoneMasked.empty()) {
        auto* p = result->add_available_mfa_methods();
        p->set_method(pb::Auth::MFA_METHOD_SMS);
        p->set_masked_target(a.phoneMasked);
        p->set_country_code(a.phoneCountryCode);
    }
    if (!a.totpSecret.empty()) result->add_available_mfa_methods()->set_method(pb::Auth::MFA_METHOD_TOTP);
    return Reply::ok(result);
}

// Counts a wrong code against the flow, whatever method it was for. On reaching kMaxAttempts the
// flow is erased, which leaves the caller's flow reference dangling, so callers return this result
// at once.
FakeManager::Reply MfaFlows::failure(const std::string& flowToken, Flow& flow, const char* code) {
    if (++flow.failures >= kMaxAttempts) {
        flows_.erase(flowToken);
        return Reply::envelope("shared.auth.mfa.attempts_exhausted", "", grpc::StatusCode::PERMISSION_DENIED);
    }
    return Reply::envelope(code, "", grpc::StatusCode::INVALID_ARGUMENT);
}

FakeManager::Reply MfaFlows::verify(const Call& c) {
    const auto& req = request<pb::Auth::FlowMfaReq>(c);
    auto it = flows_.find(req.flow_token());
    // The token must name a flow whose account already has a method bound.
    if (it == flows_.end() || it->second.setup) return flowTokenInvalid();
    Flow& flow = it->second;
    const Account& a = accounts_[flow.login];
    bool ok = false;
    const char* wrong = "shared.auth.verification.code_invalid";
    // Only the method challenged last counts. After an SMS and then an email challenge, the SMS
    // code no longer passes. Without a challenge ok stays false and the attempt is counted as a
    // failure.
    if (flow.challenged == pb::Auth::MFA_METHOD_TOTP) {
        ok = totpMatches(a.totpSecret, req.code());
        wrong = "shared.auth.mfa.totp_code_invalid";
    } else if (flow.challenged != pb::Auth::MFA_METHOD_UNSPECIFIED) {
        auto sent = flow.sent.find(int(flow.challenged));
        ok = sent != flow.sent.end() && sent->second == req.code();
    }
    if (!ok) return failure(req.flow_token(), flow, wrong);
    // A flow token works once; flow must not be used after this line.
    flows_.erase(it);
    // The session has now met the MFA demand, so UserGet is passed on again.
    sessionMfa_ = false;
    auto result = message<pb::Auth::FlowResult>();
    result->set_state(pb::Auth::LOGIN_FLOW_AUTHENTICATED);
    result->mutable_token()->set_access_token(FakeManager::kDemoAccessToken);
    result->mutable_token()->set_refresh_token("demo-refresh-token");
    return Reply::ok(result);
}

FakeManager::Reply MfaFlows::setupInitiate(const Call& c) {
    const auto& req = request<pb::Auth::FlowMfaSetupInitReq>(c);
    auto it = flows_.find(req.flow_token());
    if (it == flows_.end() || !it->second.setup) return flowTokenInvalid();
    Flow& flow = it->second;
    auto result = message<pb::Auth::FlowMfaSetupInitResult>();
    // A repeated initiation on the same flow switches to the new method, but the failures counted
    // so far remain.
    flow.pending = req.method();
    if (req.method() == pb::Auth::MFA_METHOD_TOTP) {
        // 20 bytes are 160 bits, which make exactly 32 Base32 characters with no filler bits.
        std::string secret(20, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), int(secret.size()));
        // The raw bytes are kept for checking the code; the client and lastSetupSecret() get the
        // Base32 text. Nothing is stored in the account until setupConfirm() has seen a valid
        // code.
        flow.pendingSecret = secret;
        lastSetupSecret_ = base32Encode(secret);
        result->set_totp_secret(lastSetupSecret_);
        result->set_totp_issuer(kIssuer);
        result->set_totp_image("data:image/png;base64," + qrPng(otpauthUri(flow.login, lastSetupSecret_)));
        return Reply::ok(result);
    }
    const bool sms = req.method() == pb::Auth::MFA_METHOD_SMS;
    // SMS needs a phone number, and the remaining methods need an email address.
    if ((sms && req.phone().number().empty()) || (!sms && req.email().empty()))
        return Reply::envelope("shared.auth.verification.target_invalid", "", grpc::StatusCode::INVALID_ARGUMENT);
    flow.pendingCode = newCode();
    flow.pendingTarget = sms ? req.phone().number() : req.email();
    flow.pendingCountry = sms ? req.phone().country_code() : std::string();
    // Lets a test read the code through lastSentCode(), as a user would from the message.
    lastSent_[int(req.method())] = flow.pendingCode;
    result->set_result(1);
    result->set_next(60);
    return Reply::ok(result);
}

FakeManager::Reply MfaFlows::setupConfirm(const Call& c) {
    const auto& req = request<pb::Auth::FlowMfaReq>(c);
    auto it = flows_.find(req.flow_token());
    if (it == flows_.end() || !it->second.setup) return flowTokenInvalid();
    Flow& flow = it->second;
    Account& a = accounts_[flow.login];
    bool ok = false;
    // A TOTP code proves that the client took over the new secret; for the other methods the code
    // must equal the one from setupInitiate().
    if (flow.pending == pb::Auth::MFA_METHOD_TOTP) ok = totpMatches(flow.pendingSecret, req.code());
    else if (flow.pending != pb::Auth::MFA_METHOD_UNSPECIFIED)
        ok = !flow.pendingCode.empty() && req.code() == flow.pendingCode;
    if (!ok)
        return failure(req.flow_token(), flow,
                       flow.pending == pb::Auth::MFA_METHOD_TOTP ? "shared.auth.mfa.totp_code_invalid"
                                                                 : "shared.auth.verification.code_invalid");
    // Binding changes the account itself, so the next sign-in of this login is asked to verify
    // instead of to set up.
    if (flow.pending == pb::Auth::MFA_METHOD_TOTP) a.totpSecret = flow.pendingSecret;
    else if (flow.pending == pb::Auth::MFA_METHOD_SMS) {
        a.phoneCountryCode = flow.pendingCountry;
        a.phoneMasked = flow.pendingTarget;
    } else {
        a.emailMasked = flow.pendingTarget;
    }
    flows_.erase(it);
    sessionMfa_ = false;
    auto result = message<pb::Auth::FlowResult>();
    result->set_state(pb::Auth::LOGIN_FLOW_AUTHENTICATED);
    result->mutable_token()->set_access_token(FakeManager::kDemoAccessToken);
    result->mutable_token()->set_refresh_token("demo-refresh-token");
    return Reply::ok(result);
}

// Wraps the handlers present at this moment, so the sign-in it extends has to be installed first.
// The new handlers hold a plain pointer to this object, which must live as long as the manager can
// call them.
void MfaFlows::install(FakeManager& m) {
    {
        std::lock_guard lock(mutex_);
        Account verify;
        // Dereferenced without a check, so the constant has to stay valid Base32.
        verify.totpSecret = *base32Decode(kDemoTotpSecretBase32);
        verify.phoneCountryCode = "86";
        verify.phoneMasked = "138****0002";
        verify.emailMasked = "m***@example.com";
        // emplace() keeps an account that setAccount() stored under this name before install().
        accounts_.emplace("mfa", verify);
        Account setup;
        setup.setupMethods = {pb::Auth::MFA_METHOD_EMAIL, pb::Auth::MFA_METHOD_SMS, pb::Auth::MFA_METHOD_TOTP};
        accounts_.emplace("mfa-setup", setup);
    }
    const FakeManager::Handler init = m.handler("AuthFlowInit");
    const FakeManager::Handler challenge = m.handler("AuthFlowGetChallenge");
    const FakeManager::Handler verifyFirst = m.handler("AuthFlowVerify");
    const FakeManager::Handler resume = m.handler("AuthFlowResume");
    const FakeManager::Handler userGet = m.handler("UserGet");
    // Flows that are not this class's stay with the demo account's own MFA.
    auto mine = [this](const Call& c, const FakeManager::Handler& inner, Reply (MfaFlows::*own)(const Call&)) {
        if (c.requests.empty()) return Reply::error(grpc::StatusCode::INTERNAL, "no request");
        // The setup start has a request type of its own, so the method name must choose the cast
        // before the token can be read.
        const std::string token = c.method == "AuthFlowMfaSetupInitiate"
                                      ? request<pb::Auth::FlowMfaSetupInitReq>(c).flow_token()
                                      : request<pb::Auth::FlowMfaReq>(c).flow_token();
        {
            std::lock_guard lock(mutex_);
            // The class's own method runs with the lock held, which is why verify() and the setup
            // methods do not take it. With no inner handler they also get unknown tokens and
            // answer that the token is invalid.
            if (flows_.count(token) || !inner) return (this->*own)(c);
        }
        // The wrapped handler runs after the lock is released.
        return inner(c);
    };
    const FakeManager::Handler demoVerify = m.handler("AuthFlowMfaVerify");
    const FakeManager::Handler demoSetup = m.handler("AuthFlowMfaSetupInitiate");
    const FakeManager::Handler demoConfirm = m.handler("AuthFlowMfaSetupConfirm");

    // Remembers who signs in with which flow.
    m.setHandler("AuthFlowInit", [this, init](const Call& c) {
        Reply r = init ? init(c) : Reply::error(grpc::StatusCode::UNIMPLEMENTED, "no sign-in");
        if (!r.status.ok() || !r.response || c.requests.empty()) return r;
        const auto& req = request<pb::Auth::FlowInitReq>(c);
        // The first filled field names the login: username, then email, then phone number.
        // Accounts have to be stored under that same text to be found.
        const std::string login = !req.username().empty() ? req.username()
                                  : !req.email().empty()  ? req.email()
                                                          : req.phone().number();
        std::lock_guard lock(mutex_);
        initLogins_[dynamic_cast<const pb::Auth::FlowInitResult&>(*r.response).flow_token()] = login;
        return r;
    });
    // A first factor that passes for an MFA account asks for the second.
    m.setHandler("AuthFlowVerify", [this, verifyFirst](const Call& c) {
        Reply r = verifyFirst ? verifyFirst(c) : Reply::error(grpc::StatusCode::UNIMPLEMENTED, "no sign-in");
        if (!r.status.ok() || c.requests.empty()) return r;
        const std::string token = request<pb::Auth::FlowVerifyReq>(c).flow_token();
        std::lock_guard lock(mutex_);
        auto login = initLogins_.find(token);
        if (login == initLogins_.end()) return r;
        // Remembered for logins without an MFA account too, because a later resume may have to
        // start a flow for them.
        sessionLogin_ = login->second;
        if (!mfaAccount(login->second)) return r;
        // The wrapped handler's successful answer is dropped and replaced by a flow with a new
        // token, so the client gets no access token until the second factor passes.
        const std::string flowToken = "mfa-flow-" + std::to_string(++nextFlow_);
        return mfaResult(flowToken, login->second);
    });
    m.setHandler("AuthFlowGetChallenge", [this, challenge](const Call& c) {
        if (c.requests.empty()) return Reply::error(grpc::StatusCode::INTERNAL, "no request");
        const auto& req = request<pb::Auth::FlowChallengeReq>(c);
        {
            std::lock_guard lock(mutex_);
            auto it = flows_.find(req.flow_token());
            if (it != flows_.end()) {
                // A flow that still has to bind a method has nothing to challenge, and a verify
                // flow needs the method named.
                if (it->second.setup || !req.has_mfa_method()) return flowTokenInvalid();
                it->second.challenged = req.mfa_method();
                auto result = message<pb::Auth::FlowChallengeResult>();
                result->set_result(1);
                // A TOTP code comes from the user's own device, so nothing is sent. For the other
                // methods a repeated challenge overwrites the earlier code, which then stops
                // working.
                if (req.mfa_method() != pb::Auth::MFA_METHOD_TOTP) {
                    const std::string code = newCode();
                    it->second.sent[int(req.mfa_method())] = code;
                    lastSent_[int(req.mfa_method())] = code;
                    result->set_next(60);
                }
                return Reply::ok(result);
            }
        }
        // The token is not one of this class's flows, so the wrapped handler decides.
        return challenge ? challenge(c) : flowTokenInvalid();
    });
    m.setHandler("AuthFlowMfaVerify",
                 [mine, demoVerify](const Call& c) { return mine(c, demoVerify, &MfaFlows::verify); });
    m.setHandler("AuthFlowMfaSetupInitiate",
                 [mine, demoSetup](const Call& c) { return mine(c, demoSetup, &MfaFlows::setupInitiate); });
    m.setHandler("AuthFlowMfaSetupConfirm",
                 [mine, demoConfirm](const Call& c) { return mine(c, demoConfirm, &MfaFlows::setupConfirm); });
    // A session under the MFA policy resumes into MFA; others as before.
    m.setHandler("AuthFlowResume", [this, resume](const Call& c) {
        auto auth = c.metadata.find("authorization");
        // The header must equal the access token exactly, with no scheme word before it.
        const bool authorized = auth != c.metadata.end() && auth->second == FakeManager::kDemoAccessToken;
        {
            std::lock_guard lock(mutex_);
            if (authorized && sessionMfa_) {
                // A login without an MFA account gets one with nothing bound, so mfaResult()
                // starts a setup flow offering TOTP and email. The account stays, and once a
                // method is bound later resumes ask for verification.
                if (!mfaAccount(sessionLogin_)) {
                    Account fallback;
                    fallback.setupMethods = {pb::Auth::MFA_METHOD_TOTP, pb::Auth::MFA_METHOD_EMAIL};
                    accounts_[sessionLogin_] = fallback;
                }
                return mfaResult("mfa-flow-" + std::to_string(++nextFlow_), sessionLogin_);
            }
        }
        return resume ? resume(c) : Reply::error(grpc::StatusCode::UNIMPLEMENTED, "no resume");
    });
    m.setHandler("UserGet", [this, userGet](const Call& c) {
        {
            std::lock_guard lock(mutex_);
            // Blocks the call for every client while the demand stands; verify(), setupConfirm()
            // or requireSessionMfa(false) lifts it.
            if (sessionMfa_) return Reply::envelope("shared.auth.mfa.needed", "", grpc::StatusCode::PERMISSION_DENIED);
        }
        return userGet ? userGet(c) : Reply::error(grpc::StatusCode::UNIMPLEMENTED, "no user");
    });
}

std::shared_ptr<MfaFlows> installDemoMfa(FakeManager& manager) {
    // The manager's handlers do not share ownership, so the caller must keep the returned pointer
    // while calls can still arrive.
    auto flows = std::make_shared<MfaFlows>();
    flows->install(manager);
    return flows;
}

}  // namespace fake
