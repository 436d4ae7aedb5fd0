/*
 * Checks the MFA rules that can be judged from values alone: factor order, the TOTP and base32
 * helpers used by the tests, TOTP image decoding, the stored names of the forced mode, and the
 * choice between verifying and setting up. The larger tests walk a table and build new inputs per
 * row, so rows share no state. Methods travel through the tables as plain ints cast to MfaMethod,
 * which lets a row hold 0 and repeats.
 */
#include "mfa_flows.h"

#include "shared/models/user_model.h"
#include "shared/modules/mfa_forced/forced_mfa_mode.h"
#include "shared/modules/mfa_forced/mfa_gatekeeper.h"
#include "shared/modules/mfa_setup/common_mfa_setup_controller.h"
#include "shared/modules/mfa_setup/totp_enrolment.h"
#include "shared/modules/mfa_verify/common_mfa_verify_controller.h"

#include <gtest/gtest.h>

namespace {

namespace pb = manager::v25::client;
using doro::ForcedMfaMode;

TEST(MfaRules, FactorsComeInTotpSmsEmailOrderWithOthersLastAndUnspecifiedDropped) {
    struct Case {
        std::vector<int> offered;
        std::vector<int> expected;
    };
    // Order is by rank, not by number: 1, then 3, then 2. In the second row the 0 drops out, 1
    // moves to the front, and both 3s and both 2s stay, so repeats are kept.
    const std::vector<Case> cases = {
        {{2, 1, 3}, {1, 3, 2}},
        {{2, 0, 3, 3, 1, 2}, {1, 3, 3, 2, 2}},
        {{0, 0}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // One offered list feeds both controllers, but through different fields: verification
        // reads mfaMethods and setup reads setupMethods. Both must give the same order.
        AuthFlowResult verify, setup;
        for (int m : c.offered) {
            verify.mfaMethods.append({MfaMethod(m), QString::fromStdString("t" + std::to_string(m)), {}});
            setup.setupMethods.append(MfaMethod(m));
        }
        std::vector<int> verifyOrder, setupOrder;
        for (const auto& f : doro::CommonMfaVerifyController::buildFactors(verify))
            verifyOrder.push_back(int(f.method));
        for (auto m : doro::CommonMfaSetupController::buildFactors(setup)) setupOrder.push_back(int(m));
        EXPECT_EQ(verifyOrder, c.expected);
        EXPECT_EQ(setupOrder, c.expected);
    }
}

TEST(MfaRules, TheTestTotpMatchesTheRfc6238Vectors) {
    const std::string secret = "12345678901234567890";
    // 1111111109 and 1111111111 are two seconds apart but fall in different 30-second steps
    // (37037036 and 37037037), so their codes differ. 20000000000 does not fit in 32 bits, which
    // is why the time is an int64.
    const std::vector<std::pair<std::int64_t, std::string>> vectors = {
        {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
        {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
    };
    for (const auto& [t, code] : vectors) EXPECT_EQ(fake::totpCode(secret, t), code) << t;
    EXPECT_EQ(fake::base32Decode(fake::base32Encode(secret)), secret);
    // Sixteen characters of 5 bits make 80 bits, so exactly 10 bytes come out, some of them not
    // text.
    EXPECT_EQ(fake::base32Decode("JBSWY3DPEHPK3PXP"), std::string("Hello!\xDE\xAD\xBE\xEF"));
    EXPECT_EQ(fake::base32Decode("not*base32"), std::nullopt);
}

TEST(MfaRules, TotpImageTextForms) {
    struct Case {
        QString text;
        std::optional<QByteArray> bytes;
    };
    const QList<Case> cases = {
        {QStringLiteral("data:image/png;base64,aGk="), QByteArray("hi")},
        {QStringLiteral("data:image/png;base64,x,aGk="), QByteArray("hi")},  // after the last ","
        {QStringLiteral("  aGVsbG8  "), QByteArray("hello")},                // 8 characters: no padding
        {QStringLiteral("aGVsbG"), QByteArray("hell")},                      // 6 characters: "==" added
        {QStringLiteral("data:image/png;base64,   "), QByteArray()},         // nothing left
        {QString(), QByteArray()},
        {QStringLiteral("no,comma,without,prefix"), std::nullopt},  // the prefix decides the cut
        {QStringLiteral("@@not*base64@@"), std::nullopt},
        {QStringLiteral("aGk\u00e9"), std::nullopt},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(doro::decodeTotpImage(c.text, &error), c.bytes) << c.text.toStdString();
        // The error text is set exactly when decoding fails. An empty image counts as success with
        // empty bytes, so callers must tell it apart from nullopt.
        EXPECT_EQ(error.isEmpty(), c.bytes.has_value()) << c.text.toStdString();
    }
}

TEST(MfaRules, ForcedModeStorageValuesAreExact) {
    EXPECT_EQ(doro::storageValue(ForcedMfaMode::setup), "setup");
    EXPECT_EQ(doro::toString(ForcedMfaMode::verify), "ForcedMfaMode.verify");
    EXPECT_EQ(doro::forcedMfaModeFromStorage("verify"), ForcedMfaMode::verify);
    EXPECT_EQ(doro::forcedMfaModeFromStorage("setup"), ForcedMfaMode::setup);
    // Matching is exact: a capital letter, a trailing space or an unknown word gives no mode
    // instead of a near match.
    for (const char* other : {"", "Verify", "setup ", "bind"})
        EXPECT_EQ(doro::forcedMfaModeFromStorage(other), std::nullopt);
    EXPECT_EQ(doro::MfaGatekeeper::modeFromCode("shared.auth.mfa.needed"), ForcedMfaMode::verify);
    EXPECT_EQ(doro::MfaGatekeeper::modeFromCode("shared.auth.access_token_invalid"), std::nullopt);
}

TEST(MfaRules, GateModeFromStateUserAndOfferedMethods) {
    struct Case {
        LoginFlowState state;
        std::optional<MfaMethods> user;  // none: not loaded
        std::vector<int> offered;
        std::optional<ForcedMfaMode> mode;
    };
    const MfaMethods none;
    const MfaMethods totp{true, {}, {}};
    const MfaMethods email{false, QStringLiteral("a@b.c"), {}};
    // The state is judged first: mfaSetup gives setup whatever is bound. Under mfaVerify, a loaded
    // user with nothing bound gets setup even when methods are offered, and a bound user offered
    // nothing gets setup too.
    const std::vector<Case> cases = {
        {LoginFlowState::mfaSetup, totp, {1}, ForcedMfaMode::setup},
        {LoginFlowState::authenticated, totp, {1}, std::nullopt},
        {LoginFlowState::verifyRequired, std::nullopt, {1}, std::nullopt},
        {LoginFlowState::mfaVerify, none, {1, 2}, ForcedMfaMode::setup},  // the user has nothing bound
        {LoginFlowState::mfaVerify, totp, {1}, ForcedMfaMode::verify},
        {LoginFlowState::mfaVerify, email, {2}, ForcedMfaMode::verify},
        {LoginFlowState::mfaVerify, std::nullopt, {2}, ForcedMfaMode::verify},  // the flow decides
        {LoginFlowState::mfaVerify, std::nullopt, {0, 0}, ForcedMfaMode::setup},
        {LoginFlowState::mfaVerify, totp, {}, ForcedMfaMode::setup},
    };
    for (const Case& c : cases) {
        AuthFlowResult result;
        result.state = c.state;
        for (int m : c.offered) result.mfaMethods.append({MfaMethod(m), {}, {}});
        UserModel user;
        // The account id is what marks the user as loaded. Without it the model stays empty and
        // the offered methods alone decide: {2} gives verify, {0, 0} gives setup.
        if (c.user) {
            user.accountId = QStringLiteral("acc-1");
            user.mfaMethods = *c.user;
        }
        EXPECT_EQ(doro::MfaGatekeeper::modeFromFlowResult(result, &user), c.mode) << int(c.state);
    }
}

}  // namespace
