/*
 * Keeps one pretend user account in memory and answers the manager's sign-in, password, account,
 * passkey, device and payment calls from it. install() registers the handlers, wrapped by
 * guarded() so that they run one at a time under mutex_. Sign-in and password changes run over
 * several calls joined by a flow token: the first call stores a text in flows_ under a new token,
 * later calls look it up and may rewrite it to mark progress, and the last one removes it. Changes
 * made by one call, such as a new name or e-mail, show in later answers.
 */
#include "demo_account.h"

#include "feedback_flows.h"
#include "flow_messages.h"
#include "mfa_flows.h"

#include "connection_flows.h"
#include "passkey_flows.h"
#include "settings_flows.h"
#include "stream_flows.h"

#include <algorithm>

namespace fake {

namespace pb = manager::v25::client;

namespace {

// A 116 x 116 PNG drawn like a QR code, in base64.
constexpr const char* kQrPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAHQAAAB0CAAAAABx8Un7AAABLklEQVR42u3a0RLCIAxEUf7/p/W1U5vshpYUZy5vWuUwY4UlZXxe"
    "aAMUFHQKHUmLrh/fd/sB7UUvf/QLNMKcfkD70avOsw4qgwTdD1U3E+h/oc7NA7onqv7s2WK9bJUBnUZVoDp3Ek0Oj6VB0FuovflJ"
    "kGW7NtAp1JkczlAGR4s7aB8aBa0snLkB/ec1aBuqOlaTRDZw0H60MmGriV8GANB21ClKOZNDGN5AW1AndEWLtTMg0HfQLIipGyhb"
    "JOQGCnQJqgKzGoyzCID2o24BQ30uA0H7UCeIqSCdPXAA7UerBUlVbH7kcAXobXT2Iaz6/qOHK0DLqHpoWwlxoPujKnzbhS/QrdDK"
    "ZiksWoO2oqrwGAUwddBtapUBvY1WD6CqzZY14YMuQzsbKChoqX0BqexAkDmlIU8AAAAASUVORK5CYII=";

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, char c) { return !s.empty() && s.back() == c; }

FakeManager::Reply invalidCode() {
    return FakeManager::Reply::envelope("shared.auth.verification.code_invalid", "code invalid",
                                        grpc::StatusCode::INVALID_ARGUMENT);
}

// Encodes three bytes as four characters, with '=' filling up a short last group: "Man" gives
// "TWFu", "Ma" gives "TWE=" and "M" gives "TQ==". An empty input gives an empty text.
std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter because char may be signed: a byte such as 0x89 would turn negative and
        // its sign bits would spill over the other two bytes.
        const unsigned v =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One or two bytes may be left after the loop. For the single byte 'M' (0x4D) the upper six
    // bits are 19, 'T', and the lower two, shifted up by four, are 16, 'Q'.
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

}  // namespace

// Fills in the starting state that the handlers then change. Nothing else holds the object yet, so
// user_ is written without the lock, and addDevice() can take it for itself.
DemoAccount::DemoAccount() {
    user_.set_created_at(1'700'000'000);
    user_.set_account_id("demo-account");
    user_.set_username(FakeManager::kDemoUser);
    user_.set_display_name("Demo");
    user_.set_email("demo@example.com");
    user_.mutable_phone()->set_country_code("86");
    user_.mutable_phone()->set_number("13800000001");
    user_.set_has_password(true);
    user_.set_totp(false);
    user_.mutable_wechat()->set_bound(false);
    user_.mutable_apple()->set_bound(false);
    user_.mutable_google()->set_bound(false);
    user_.set_mfa_enabled(false);
    user_.set_device_limit(3);
    // The figures fit together: 3 GiB used and 47 GiB left make up the plan's 50.
    auto* access = user_.mutable_access();
    access->set_traffic_used(3LL * 1024 * 1024 * 1024);
    access->set_traffic_left(47LL * 1024 * 1024 * 1024);
    access->set_start_time("2026-12-01T00:00:00Z");
    access->set_end_time("2027-01-01T00:00:00Z");
    access->mutable_plan()->set_unlimited(false);
    access->mutable_plan()->set_repeat(true);
    access->mutable_plan()->set_time_num(1);
    access->mutable_plan()->set_time_unit(3);
    access->mutable_plan()->set_traffic_num(50);
    access->mutable_plan()->set_traffic_unit(3);
    // Type and dates are filled in although the account starts without a subscription, so
    // setHasSubscription() needs to flip just the flag.
    auto* subscription = user_.mutable_subscription();
    subscription->set_has_subscription(false);
    subscription->set_subscription_type("monthly");
    subscription->set_subscription_start("2026-12-01");
    subscription->set_subscription_end("2027-01-01");
    user_.set_allow_rename(true);
    user_.set_allow_update_mfa(true);
    user_.set_allow_update_password(true);
    user_.set_allow_delete(true);
    addDevice("demo-device-laptop", "Work laptop", "demo-serial-laptop", true);
    addDevice("demo-device-phone", "Phone", "demo-serial-phone", false);
}

// Handlers read and change user_ under the same mutex, so a test may switch this while the server
// is answering. It decides whether authenticatedOrMfa() asks for a second step.
void DemoAccount::setMfaEnabled(bool on) {
    std::lock_guard lock(mutex_);
    user_.set_mfa_enabled(on);
}

void DemoAccount::setHasSubscription(bool on) {
    std::lock_guard lock(mutex_);
    user_.mutable_subscription()->set_has_subscription(on);
}

void DemoAccount::setCredentialType(const std::string& type) {
    std::lock_guard lock(mutex_);
    credentialType_ = type;
}

void DemoAccount::setQrForm(QrForm form) {
    std::lock_guard lock(mutex_);
    qrForm_ = form;
}

// Takes the lock itself, unlike code inside a handler, which already holds it and appends to
// devices_ directly. Neither id nor serial number is checked for duplicates.
void DemoAccount::addDevice(const std::string& id, const std::string& name, const std::string& serial, bool connected) {
    std::lock_guard lock(mutex_);
    pb::Device::Info d;
    d.set_id(id);
    d.set_name(name);
    d.set_serial_number(serial);
    d.set_category(7);
    d.set_os("windows");
    d.set_model("Demo PC");
    d.set_version("1.0.0");
    d.set_connected(connected);
    devices_.push_back(std::move(d));
}

pb::User::Info DemoAccount::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}

std::vector<pb::Device::Info> DemoAccount::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

// Puts the shared checks in front of a handler. With authorized set, a call lacking a demo access
// token in its metadata is refused first; then a call without a request message gets INTERNAL, so
// a handler can count on having one. The lock is taken last and held until the handler returns,
// which makes each call one step for user_, flows_ and devices_; the helpers it calls, such as
// tokens() and newFlow(), therefore take no lock.
FakeManager::Handler DemoAccount::guarded(bool authorized, std::function<Reply(const Call&)> handler) {
    return [this, authorized, handler = std::move(handler)](const Call& call) {
        if (authorized) {
            auto it = call.metadata.find("authorization");
            if (it == call.metadata.end() || !FakeManager::isDemoAccessToken(it->second))
                return Reply::envelope("shared.auth.access_token_invalid");
        }
        if (call.requests.empty()) return Reply::error(grpc::StatusCode::INTERNAL, "no request");
        std::lock_guard lock(mutex_);
        return handler(call);
    };
}

FakeManager::Reply DemoAccount::tokens() {
    auto result = message<pb::Auth::FlowResult>();
    result->set_state(pb::Auth::LOGIN_FLOW_AUTHENTICATED);
    result->mutable_token()->set_access_token(FakeManager::demoAccessToken(credentialType_));
    result->mutable_token()->set_refresh_token(kRefreshToken);
    return Reply::ok(result);
}

// Opens a flow and returns its token. The counter only goes up, so a token isn't given out twice
// by one account object; kind is the text by which later steps know what the flow is for.
std::string DemoAccount::newFlow(const std::string& kind) {
    const std::string token = "demo-flow-" + std::to_string(++nextFlow_);
    flows_[token] = kind;
    return token;
}

// Ends the first sign-in step in one of two ways. Without MFA the flow is removed and tokens go
// out at once. With MFA the same flow token stays valid, but its text becomes "mfa", the value
// AuthFlowMfaVerify insists on; the sign-in target stored before is overwritten.
FakeManager::Reply DemoAccount::authenticatedOrMfa(const std::string& flowToken) {
    if (!user_.mfa_enabled()) {
        flows_.erase(flowToken);
        return tokens();
    }
    flows_[flowToken] = "mfa";
    auto result = message<pb::Auth::FlowResult>();
    result->set_state(pb::Auth::LOGIN_FLOW_MFA_VERIFY);
    result->set_flow_token(flowToken);
    if (user_.totp()) result->add_available_mfa_methods()->set_method(pb::Auth::MFA_METHOD_TOTP);
    auto* email = result->add_available_mfa_methods();
    email->set_method(pb::Auth::MFA_METHOD_EMAIL);
    email->set_masked_target("d***@example.com");
    return Reply::ok(result);
}

// Lets the target choose the outcome, so a test can script it by what it types in. E-mail
// addresses go by their beginning, phone numbers by their last digit: an address starting with
// "test" and a number ending in 2 both get result 2 with the code itself. The demo user's own
// address and number, which ends in 1, match nothing and get the last branch, result 1 and next
// 60.
FakeManager::Reply DemoAccount::codeAnswer(const std::string& target, bool phone) const {
    auto code = message<pb::Auth::Code>();
    auto is = [&](const char* prefix, char digit) {
        return phone ? endsWith(target, digit) : startsWith(target, prefix);
    };
    if (is("test", '2')) {
        code->set_result(2);
        code->set_code(kCode);
        code->set_next(60);
    } else if (is("limit", '3')) {
        // next stays unset here, the one case without it; callers that copy the answer check
        // has_next() for this.
        code->set_result(3);
    } else if (is("often", '4')) {
        code->set_result(4);
        code->set_next(120);
    } else if (is("nanos", '5')) {
        code->set_result(4);
        code->set_next(90'000'000'000LL);
    } else if (is("wait", '6')) {
        code->set_result(1);
        code->set_next(300);
    } else {
        code->set_result(1);
        code->set_next(60);
    }
    return Reply::ok(code);
}

// Registers the account's calls on the manager. GetGlobalConfiguration is a fixed reply that
// doesn't depend on the account, so it needs no lock; the handlers set here go through guarded(),
// with true where the caller must already be signed in and false where it needn't be.
void DemoAccount::install(FakeManager& m) {
    auto config = message<pb::GlobalConfig>();
    auto* login = config->mutable_login_methods();
    login->set_self_registration(true);
    login->add_methods(pb::Auth::CREDENTIAL_USERNAME_PASSWORD);
    login->add_methods(pb::Auth::CREDENTIAL_EMAIL_CODE);
    login->add_methods(pb::Auth::CREDENTIAL_PHONE_CODE);
    config->mutable_country_codes()->set_type("all");
    config->mutable_subscription_config()->set_enabled(true);
    config->mutable_feedback_config()->set_enabled(true);
    config->mutable_file_config()->set_max_file_size(10 * 1024 * 1024);
    m.setReply("GetGlobalConfiguration", Reply::ok(config));
    installConnectionFlows(m);

    // ----- sign-in flow -----
    m.setHandler(
        "AuthFlowInit", guarded(false, [this](const Call& c) {
            const auto& req = request<pb::Auth::FlowInitReq>(c);
            // The signing-in device joins the list once, by its serial number.
            if (req.has_device_info() && !req.device_info().serial_number().empty()) {
                const auto& info = req.device_info();
                // The serial number is the identity here, not the id or name, so signing in again
                // from the same device adds no second entry. A device without a serial number is
                // not listed at all.
                const bool known = std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) {
                    return d.serial_number() == info.serial_number();
                });
                if (!known) {
                    pb::Device::Info d = info;
                    // Replaces whatever id the client sent, so ids of joined devices come from
                    // this counter. The name is only filled in if the client left it empty.
                    d.set_id("demo-device-" + std::to_string(++nextDevice_));
                    if (d.name().empty()) d.set_name("This computer");
                    devices_.push_back(std::move(d));
                }
            }
            auto result = message<pb::Auth::FlowInitResult>();
            const bool byCode =
                req.method() == pb::Auth::CREDENTIAL_EMAIL_CODE || req.method() == pb::Auth::CREDENTIAL_PHONE_CODE;
            // Sign-in by code needs a challenge call first to send the code; the other methods can
            // go straight to verification.
            result->set_state(byCode ? pb::Auth::LOGIN_FLOW_CHALLENGE_REQUIRED : pb::Auth::LOGIN_FLOW_VERIFY_REQUIRED);
            std::string target = req.has_phone() ? req.phone().number() : req.email();
            // A phone sign-in stores the number without its country code, so the text is for
            // example "signin:5552"; an e-mail sign-in stores the address the same way.
            // AuthFlowGetChallenge cuts the target out again after the colon.
            result->set_flow_token(newFlow("signin:" + target));
            return Reply::ok(result);
        }));
    m.setHandler("AuthFlowGetChallenge", guarded(false, [this](const Call& c) {
                     const auto& req = request<pb::Auth::FlowChallengeReq>(c);
                     auto flow = flows_.find(req.flow_token());
                     if (flow == flows_.end())
                         return Reply::envelope("shared.auth.flow_token_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     const std::string target = flow->second.substr(flow->second.find(':') + 1);
                     // The stored text doesn't say which kind of target it is, so a missing '@'
                     // marks a phone number; an empty target counts as an e-mail.
                     const bool phone = !target.empty() && target.find('@') == std::string::npos;
                     Reply code = codeAnswer(target, phone);
                     // codeAnswer() puts a Code message into an OK reply, so this cast holds. sent
                     // refers into code and must not outlive it. The fields move over one by one
                     // because this call answers with another message type, and next and code are
                     // copied only if set, so that an unset field stays unset.
                     const auto& sent = dynamic_cast<const pb::Auth::Code&>(*code.response);
                     auto result = message<pb::Auth::FlowChallengeResult>();
                     result->set_result(sent.result());
                     if (sent.has_next()) result->set_next(sent.next());
                     if (sent.has_code()) result->set_code(sent.code());
                     return Reply::ok(result);
                 }));
    m.setHandler("AuthFlowVerify", guarded(false, [this](const Call& c) {
                     const auto& req = request<pb::Auth::FlowVerifyReq>(c);
                     if (!flows_.count(req.flow_token()))
                         return Reply::envelope("shared.auth.flow_token_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     // One proof is enough: the current password, the fixed code, or an Apple or
                     // Google ID token, whose content isn't looked at. A password set through the
                     // password flow or UserSetPassword counts from then on, since both write
                     // password_.
                     const bool ok = (req.has_password() && req.password() == password_) ||
                                     (req.has_code() && req.code() == kCode) || !req.apple_id_token().empty() ||
                                     !req.google_id_token().empty();
                     // The flow is kept after a refusal, so the client can try again with the same
                     // token. The error name follows what was sent: a code gives code_invalid,
                     // everything else password_wrong.
                     if (!ok)
                         return Reply::envelope(
                             req.has_code() ? "shared.auth.verification.code_invalid" : "shared.auth.password_wrong",
                             "", grpc::StatusCode::INVALID_ARGUMENT);
                     return authenticatedOrMfa(req.flow_token());
                 }));
    m.setHandler(
        "AuthFlowMfaVerify", guarded(false, [this](const Call& c) {
            const auto& req = request<pb::Auth::FlowMfaReq>(c);
            auto flow = flows_.find(req.flow_token());
            // Passing AuthFlowVerify with MFA on is what turns the flow's text into "mfa"; a token
            // still marked "signin:" is refused here, so the first step has to come before this
            // one.
            if (flow == flows_.end() || flow->second != "mfa")
                return Reply::envelope("shared.auth.flow_token_invalid", "", grpc::StatusCode::INVALID_ARGUMENT);
            if (req.code() != kCode)
                return Reply::envelope("shared.auth.mfa.totp_code_invalid", "", grpc::StatusCode::INVALID_ARGUMENT);
            flows_.erase(flow);
            return tokens();
        }));
    m.setHandler("AuthFlowMfaSetupInitiate", guarded(false, [this](const Call& c) {
                     const auto& req = request<pb::Auth::FlowMfaSetupInitReq>(c);
                     if (!flows_.count(req.flow_token()))
                         return Reply::envelope("shared.auth.flow_token_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     auto result = message<pb::Auth::FlowMfaSetupInitResult>();
                     // TOTP needs no code sent, so result, next and code stay unset and the image,
                     // issuer and secret are given instead. For the other methods it is the other
                     // way round, and the target in the request picks the outcome through
                     // codeAnswer().
                     if (req.method() == pb::Auth::MFA_METHOD_TOTP) {
                         result->set_totp_image(std::string("data:image/png;base64,") + kQrPngBase64);
                         result->set_totp_issuer("Doro Demo");
                         result->set_totp_secret("JBFHX9CSUMMI2IFV");
                     } else {
                         const bool phone = req.method() == pb::Auth::MFA_METHOD_SMS;
                         Reply code = codeAnswer(phone ? req.phone().number() : req.email(), phone);
                         const auto& sent = dynamic_cast<const pb::Auth::Code&>(*code.response);
                         result->set_result(sent.result());
                         if (sent.has_next()) result->set_next(sent.next());
                         if (sent.has_code()) result->set_code(sent.code());
                     }
                     return Reply::ok(result);
                 }));
    m.setHandler("AuthFlowMfaSetupConfirm", guarded(false, [this](const Call& c) {
                     const auto& req = request<pb::Auth::FlowMfaReq>(c);
                     if (!flows_.count(req.flow_token()))
                         return Reply::envelope("shared.auth.flow_token_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     if (req.code() != kCode) return invalidCode();
                     flows_.erase(req.flow_token());
                     // From the next sign-in on, authenticatedOrMfa() asks for the second step;
                     // this one finishes at once with tokens.
                     user_.set_mfa_enabled(true);
                     return tokens();
                 }));
    m.setHandler("AuthFlowResume", guarded(true, [this](const Call&) { return tokens(); }));
    // No access token is asked for, since a client comes here when its old one may have expired;
    // the refresh token takes its place. The new access token carries the credential type set
    // last.
    m.setHandler("AuthRefreshToken", guarded(false, [this](const Call& c) {
                     const auto& req = request<pb::Auth::Tokens>(c);
                     if (req.refresh_token() != kRefreshToken)
                         return Reply::envelope("shared.auth.refresh_token_invalid");
                     auto t = message<pb::Auth::Tokens>();
                     t->set_access_token(FakeManager::demoAccessToken(credentialType_));
                     t->set_refresh_token(kRefreshToken);
                     return Reply::ok(t);
                 }));
    m.setHandler("AuthLogout", guarded(true, [](const Call&) { return Reply::ok(); }));

    // ----- password flow -----
    // The flow remembers where its codes go: "password:<e-mail>|<phone>".
    m.setHandler("AuthPasswordFlowInit", guarded(false, [this](const Call& c) {
                     // Finds the account by one of four keys and notes where codes may go. Asked
                     // by account id, it offers the e-mail alone; by user name, both the account's
                     // targets; by e-mail or phone, the given one plus the account's other one.
                     const auto& req = request<pb::Auth::PasswordFlowInitReq>(c);
                     auto result = message<pb::Auth::PasswordFlowInitResult>();
                     const std::string email = user_.email();
                     const std::string phone = user_.phone().number();
                     // Some targets with a scripted outcome in codeAnswer() pass as known even
                     // though they aren't the account's own. For phones this means a last digit
                     // from 2 to 5 in a number of at most 7 characters: "5552" passes, an 11-digit
                     // number with the same ending doesn't.
                     const auto scripted = [](const std::string& t, bool isPhone) {
                         if (isPhone) return !t.empty() && t.back() >= '2' && t.back() <= '5' && t.size() < 8;
                         return startsWith(t, "test") || startsWith(t, "limit") || startsWith(t, "often") ||
                                startsWith(t, "nanos");
                     };
                     std::string emailTarget, phoneTarget;
                     bool known = false;
                     if (req.has_account_id()) {
                         known = req.account_id() == user_.account_id();
                         emailTarget = email;
                     } else if (req.has_email()) {
                         known = req.email() == email || scripted(req.email(), false);
                         emailTarget = req.email();
                         phoneTarget = phone;
                     } else if (req.has_phone()) {
                         known = req.phone().number() == phone || scripted(req.phone().number(), true);
                         emailTarget = email;
                         phoneTarget = req.phone().number();
                     } else if (req.has_username()) {
                         known = req.username() == user_.username();
                         emailTarget = email;
                         phoneTarget = phone;
                     }
                     // An unknown account is no error: the reply is OK, with neither state nor
                     // flow token set, and no flow is opened.
                     if (!known) return Reply::ok(result);
                     result->set_state(1);
                     result->set_flow_token(newFlow("password:" + emailTarget + "|" + phoneTarget));
                     // The old password (1) when one is set, then the bound e-mail (2) and phone (3).
                     if (req.has_account_id() && user_.has_password()) result->add_methods()->set_method(1);
                     if (!emailTarget.empty()) {
                         auto* m = result->add_methods();
                         m->set_method(2);
                         // Keeps the first character and the part from '@' on, so "demo" plus its
                         // domain shows as "d***" plus the domain. Without an '@', find() returns
                         // npos, which min() cuts down to the size; substr() then gives an empty
                         // text rather than throwing.
                         m->set_masked_target(emailTarget.substr(0, 1) + "***" +
                                              emailTarget.substr(std::min(emailTarget.find('@'), emailTarget.size())));
                     }
                     if (!phoneTarget.empty()) {
                         auto* m = result->add_methods();
                         m->set_method(3);
                         // Above 7 digits the first three and last four are shown, which can't
                         // overlap: 13800000001 becomes 138****0001. Shorter numbers are shown
                         // whole.
                         m->set_masked_target(phoneTarget.size() > 7 ? phoneTarget.substr(0, 3) + "****" +
                                                                           phoneTarget.substr(phoneTarget.size() - 4)
                                                                     : phoneTarget);
                         m->set_country_code(user_.phone().country_code());
                     }
                     return Reply::ok(result);
                 }));
    m.setHandler("AuthPasswordFlowSendCode", guarded(false, [this](const Call& c) {
                     const auto& req = request<pb::Auth::PasswordFlowSendCodeReq>(c);
                     auto flow = flows_.find(req.flow_token());
                     if (flow == flows_.end() || !startsWith(flow->second, "password"))
                         return Reply::envelope("shared.auth.flow_token_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     // Takes apart what AuthPasswordFlowInit stored, with the e-mail before the
                     // bar and the phone after it: "password:a|5552" gives "a" for method 2 and
                     // "5552" for method 3. Method 1, the old password, has no code to send and
                     // falls through to the refusal.
                     const std::string targets = flow->second.substr(flow->second.find(':') + 1);
                     const size_t bar = targets.find('|');
                     if (req.method() == 3) return codeAnswer(targets.substr(bar + 1), true);
                     if (req.method() == 2) return codeAnswer(targets.substr(0, bar), false);
                     return Reply::envelope("shared.request.invalid", "", grpc::StatusCode::INVALID_ARGUMENT);
                 }));
    m.setHandler("AuthPasswordFlowVerify", guarded(false, [this](const Call& c) {
                     const auto& req = request<pb::Auth::PasswordFlowVerifyReq>(c);
                     if (!flows_.count(req.flow_token()))
                         return Reply::envelope("shared.auth.flow_token_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     // The two proofs exclude each other: if an old password is present, it alone
                     // decides and the code isn't read. Either way a failure is reported as an
                     // invalid code.
                     if (req.has_old_password() ? req.old_password() != password_ : req.code() != kCode)
                         return invalidCode();
                     // Marks the flow for AuthPasswordFlowComplete, which accepts no other text.
                     // The e-mail and phone kept in it are gone from here on.
                     flows_[req.flow_token()] = "password-verified";
                     return Reply::ok();
                 }));
    m.setHandler("AuthPasswordFlowComplete", guarded(false, [this](const Call& c) {
                     const auto& req = request<pb::Auth::PasswordFlowCompleteReq>(c);
                     auto flow = flows_.find(req.flow_token());
                     if (flow == flows_.end() || flow->second != "password-verified")
                         return Reply::envelope("shared.auth.flow_token_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     // The next sign-in by password has to use this value. Erasing the flow
                     // afterwards makes the token good for one change.
                     password_ = req.new_password();
                     user_.set_has_password(true);
                     flows_.erase(flow);
                     return Reply::ok();
                 }));
    m.setHandler("AuthSendCodeToEmail", guarded(false, [this](const Call& c) {
                     return codeAnswer(request<pb::Auth::Email>(c).email(), false);
                 }));
    m.setHandler("AuthSendCodeToPhone", guarded(false, [this](const Call& c) {
                     return codeAnswer(request<pb::Auth::Phone>(c).number(), true);
                 }));

    // ----- the account -----
    m.setHandler("UserGet",
                 guarded(true, [this](const Call&) { return Reply::ok(std::make_shared<pb::User::Info>(user_)); }));
    m.setHandler("UserRename", guarded(true, [this](const Call& c) {
                     const auto& name = request<pb::User::RenameReq>(c).new_username();
                     if (name.empty())
                         return Reply::envelope("shared.account.name_invalid", "", grpc::StatusCode::INVALID_ARGUMENT);
                     user_.set_username(name);
                     return Reply::ok();
                 }));
    m.setHandler("UserSetPassword", guarded(true, [this](const Call& c) {
                     password_ = request<pb::User::SetPasswordReq>(c).password();
                     user_.set_has_password(true);
                     return Reply::ok();
                 }));
    m.setHandler("UserDelete", guarded(true, [this](const Call&) {
                     if (user_.subscription().has_subscription())
                         return Reply::envelope("shared.resource.in_use", "subscription active",
                                                grpc::StatusCode::FAILED_PRECONDITION);
                     return Reply::ok();
                 }));
    m.setHandler("UserUpdateMfa", guarded(true, [this](const Call& c) {
                     user_.set_mfa_enabled(request<pb::User::UpdateMfaReq>(c).enabled());
                     return Reply::ok();
                 }));
    m.setHandler("AuthGenerateTotpQrCode", guarded(true, [this](const Call&) {
                     auto qr = message<pb::Auth::TotpQrCode>();
                     // The same picture in three forms for the client's decoder. DataUrl is plain
                     // base64 behind a prefix; DoubleEncoded runs the base64 text through base64()
                     // again, without a prefix, so it takes two decodings to reach the PNG; Broken
                     // has the usual prefix but then '@' and '*', which aren't in the base64
                     // alphabet.
                     switch (qrForm_) {
                         case QrForm::DataUrl:
                             qr->set_qr_png(std::string("data:image/png;base64,") + kQrPngBase64);
                             break;
                         case QrForm::DoubleEncoded:
                             qr->set_qr_png(base64(kQrPngBase64));
                             break;
                         case QrForm::Broken:
                             qr->set_qr_png("data:image/png;base64,@@not*base64@@");
                             break;
                     }
                     qr->set_auth_uri("otpauth://totp/Doro%20Demo:demo?secret=JBFHX9CSUMMI2IFV&issuer=Doro%20Demo");
                     qr->set_secret("JBFHX9CSUMMI2IFV");
                     qr->set_issuer("Doro Demo");
                     qr->set_display_name("Demo");
                     return Reply::ok(qr);
                 }));
    m.setHandler("AuthBindTotp", guarded(true, [this](const Call& c) {
                     // The code is compared with the fixed kCode, not computed from the secret
                     // given out with the QR code. Once totp is set, authenticatedOrMfa() lists
                     // TOTP as a method.
                     if (request<pb::Auth::BindTotp>(c).code() != kCode)
                         return Reply::envelope("shared.auth.mfa.totp_code_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     user_.set_totp(true);
                     return Reply::ok();
                 }));
    m.setHandler("AuthUnbindTotp", guarded(true, [this](const Call&) {
                     user_.set_totp(false);
                     return Reply::ok();
                 }));
    m.setHandler("AuthBindEmail", guarded(true, [this](const Call& c) {
                     const auto& req = request<pb::Auth::BindEmail>(c);
                     if (req.code() != kCode) return invalidCode();
                     user_.set_email(req.email());
                     return Reply::ok();
                 }));
    m.setHandler("AuthUnbindEmail", guarded(true, [this](const Call&) {
                     user_.clear_email();
                     return Reply::ok();
                 }));
    m.setHandler("AuthBindPhone", guarded(true, [this](const Call& c) {
                     const auto& req = request<pb::Auth::BindPhone>(c);
                     if (req.code() != kCode) return invalidCode();
                     user_.mutable_phone()->set_country_code(req.phone().country_code());
                     user_.mutable_phone()->set_number(req.phone().number());
                     return Reply::ok();
                 }));
    m.setHandler("AuthUnbindPhone", guarded(true, [this](const Call&) {
                     user_.clear_phone();
                     return Reply::ok();
                 }));
    m.setHandler("AuthBindGoogleId", guarded(true, [this](const Call& c) {
                     if (request<pb::Auth::BindGoogle>(c).id_token().empty())
                         return Reply::envelope("shared.auth.oauth.token_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     user_.mutable_google()->set_bound(true);
                     user_.mutable_google()->set_email("demo@gmail.example");
                     return Reply::ok();
                 }));
    m.setHandler("AuthUnbindGoogleId", guarded(true, [this](const Call&) {
                     user_.mutable_google()->set_bound(false);
                     return Reply::ok();
                 }));
    m.setHandler("AuthBindAppleId", guarded(true, [this](const Call& c) {
                     if (request<pb::Auth::BindApple>(c).id_token().empty())
                         return Reply::envelope("shared.auth.oauth.token_invalid", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     user_.mutable_apple()->set_bound(true);
                     return Reply::ok();
                 }));
    m.setHandler("AuthUnbindAppleId", guarded(true, [this](const Call&) {
                     user_.mutable_apple()->set_bound(false);
                     return Reply::ok();
                 }));
    m.setHandler(
        "AuthGetPasskeyBindChallenge", guarded(true, [this](const Call& c) {
            const auto& req = request<pb::Auth::PasskeyDomain>(c);
            auto challenge = message<pb::Auth::PasskeyChallenge>();
            const std::string session = "demo-passkey-session-" + std::to_string(++nextPasskey_);
            const std::string random = newPasskeyChallenge();
            // Domain and random value are kept per session, because AuthBindPasskey has to check
            // the client's answer against exactly what was asked here.
            passkeyChallenges_[session] = {req.domain(), random};
            challenge->set_session_id(session);
            challenge->set_data(passkeyCreationOptions(req.domain(), user_.account_id(), user_.username(), random));
            return Reply::ok(challenge);
        }));
    m.setHandler("AuthBindPasskey", guarded(true, [this](const Call& c) {
                     const auto& req = request<pb::Auth::BindPasskey>(c);
                     const auto pending = passkeyChallenges_.find(req.session_id());
                     if (pending == passkeyChallenges_.end() || pending->second.first != req.domain())
                         return Reply::envelope("shared.auth.passkey.session_not_found_or_expired", "",
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     // Copied by value, as the erase on the next line destroys the stored pair.
                     // Erasing before the check means a session allows one attempt, whether it
                     // succeeds or not.
                     const auto [rpId, challenge] = pending->second;
                     passkeyChallenges_.erase(pending);
                     std::string credentialId;
                     const std::string refused = verifyPasskeyRegistration(req.data(), rpId, challenge, &credentialId);
                     // An empty text means the registration was accepted; otherwise it holds the
                     // reason, passed on in the envelope. credentialId is used only after this
                     // check.
                     if (!refused.empty())
                         return Reply::envelope("shared.auth.passkey.verification_failed", refused,
                                                grpc::StatusCode::INVALID_ARGUMENT);
                     auto* passkey = user_.add_passkeys();
                     passkey->set_passkey_id("demo-passkey-" + std::to_string(++nextPasskey_));
                     passkey->set_device_id(devices_.empty() ? std::string() : devices_.front().id());
                     passkey->set_credential_id(credentialId);
                     return Reply::ok();
                 }));
    m.setHandler("AuthUnbindPasskey", guarded(true, [this](const Call& c) {
                     const auto& id = request<pb::Auth::UnbindPasskey>(c).passkey_id();
                     auto* list = user_.mutable_passkeys();
                     const auto before = list->size();
                     // Goes from the end because DeleteSubrange() moves later entries down; going
                     // forward would skip the one after a deletion. An unchanged size then tells
                     // that no passkey had this id.
                     for (int i = list->size() - 1; i >= 0; --i)
                         if (list->Get(i).passkey_id() == id) list->DeleteSubrange(i, 1);
                     if (list->size() == before)
                         return Reply::envelope("shared.auth.passkey.not_found", "", grpc::StatusCode::NOT_FOUND);
                     return Reply::ok();
                 }));

    // ----- devices -----
    m.setHandler("DeviceList", guarded(true, [this](const Call&) {
                     auto list = message<pb::Device::List>();
                     for (const auto& d : devices_) *list->add_device_infos() = d;
                     return Reply::ok(list);
                 }));
    m.setHandler("DeviceRename", guarded(true, [this](const Call& c) {
                     const auto& req = request<pb::Device::RenameReq>(c);
                     for (auto& d : devices_) {
                         if (d.id() != req.device_id()) continue;
                         d.set_name(req.new_name());
                         return Reply::ok();
                     }
                     return Reply::envelope("shared.device.not_found", "", grpc::StatusCode::NOT_FOUND);
                 }));
    m.setHandler("DeviceUnbind", guarded(true, [this](const Call& c) {
                     const auto& id = request<pb::Device::UnbindReq>(c).device_id();
                     const auto before = devices_.size();
                     // remove_if() moves the devices to keep to the front and erase() cuts off the
                     // rest; comparing sizes afterwards shows whether there was a match.
                     devices_.erase(
                         std::remove_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.id() == id; }),
                         devices_.end());
                     if (devices_.size() == before)
                         return Reply::envelope("shared.device.not_found", "", grpc::StatusCode::NOT_FOUND);
                     return Reply::ok();
                 }));
    m.setHandler("DeviceUpdateInfo", guarded(true, [this](const Call& c) {
                     const auto& req = request<pb::Device::UpdateInfoReq>(c);
                     for (auto& d : devices_) {
                         // Either key is enough, the id or the serial number, and the loop goes on
                         // after a match. Fields the client left out keep their value. With no
                         // match the answer is still OK, unlike DeviceRename.
                         if (d.id() != req.device_id() && d.serial_number() != req.serial_number()) continue;
                         if (req.has_name()) d.set_name(req.name());
                         if (req.has_version()) d.set_version(req.version());
                         if (req.has_os()) d.set_os(req.os());
                         if (req.has_model()) d.set_model(req.model());
                     }
                     return Reply::ok();
                 }));

    // ----- Stripe -----
    m.setHandler("GetStripeProductInfo", guarded(false, [](const Call&) {
                     auto products = message<pb::Subscription::StripeProducts>();
                     // Adds one product with a single price option, keyed by its type: Basic ends
                     // up with a default price of 900 and the option "monthly" at 900.
                     auto add = [&](const char* name, const char* type, int64_t price) {
                         auto* p = products->add_products();
                         p->set_name(name);
                         p->set_product_name(name);
                         p->set_description(std::string(name) + " plan");
                         p->set_default_currency("usd");
                         p->set_default_price(price);
                         p->set_type(type);
                         (*p->mutable_price_options())[type] = price;
                     };
                     add("Basic", "monthly", 900);
                     add("Pro", "yearly", 4900);
                     add("Plus", "monthly", 1900);
                     return Reply::ok(products);
                 }));
    m.setHandler("GetStripePaymentLink", guarded(true, [](const Call& c) {
                     const auto& req = request<pb::Subscription::PaymentLinkReq>(c);
                     auto link = message<pb::Subscription::PaymentLink>();
                     // Type and product come from the request: "monthly" and "Basic" give a link
                     // ending in "monthly?product=Basic".
                     link->set_link("https://checkout.doro.example/pay/" + req.subscription_type() +
                                    "?product=" + req.product_name());
                     return Reply::ok(link);
                 }));
    m.setHandler("GetStripeBillingPortalUrl", guarded(true, [](const Call&) {
                     auto url = message<pb::Subscription::PortUrl>();
                     url->set_url("https://billing.doro.example/portal/demo");
                     return Reply::ok(url);
                 }));
}

// The account's handlers capture it by plain pointer, so the object has to live as long as they
// can be called. It is stored in demo_ and also returned, so that a test can change its state and
// read it back.
std::shared_ptr<DemoAccount> FakeManager::installDemoAccount() {
    auto account = std::make_shared<DemoAccount>();
    account->install(*this);
    installStreamFlows(*this);
    installSettingsFlows(*this);
    feedback_ = installDemoFeedback(*this);
    mfa_ = installDemoMfa(*this);
    demo_ = account;
    return account;
}

}  // namespace fake
