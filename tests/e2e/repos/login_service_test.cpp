/*
 * Covers how the login service turns the manager's answers into texts, waits and stored state.
 * Code sends pass through a shared reading of result and next: the result decides between success,
 * test code and error text, and next gives the wait. Later tests follow the attribution record
 * through a sign-in and the manager address through failed and good joins. The last part picks a
 * default country from locale settings and needs no manager.
 */
#include "service_fakes.h"

#include "shared/common/attribution/registration_attribution_storage.h"
#include "shared/common/i18n/locale_source.h"
#include "shared/common/manager/doro_manager.h"

using namespace repostest;
using Reply = FakeManager::Reply;

namespace {

// The brackets mark a text that was looked up by key, which tells it apart from sentences the
// service builds itself.
class Language : public net::LanguageInfo {
public:
    // Tests change this while the service is alive; it holds a pointer to this object, so the next
    // call sees the new language.
    QString lang = QStringLiteral("en");
    QString setting() const override { return lang; }
    bool appIsChinese() const override { return lang == QLatin1String("zh"); }
    QString deviceLanguage() const override { return QStringLiteral("en"); }
    QString translate(const QString& key) const override { return QStringLiteral("<") + key + QStringLiteral(">"); }
};

class LoginServiceTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        doroManager = std::make_unique<doro::DoroManager>(store.store());
        login =
            std::make_unique<net::LoginService>(doroManager.get(), *model, *logins, client.get(), &language, &dialog);
    }
    void TearDown() override {
        // The service goes first, as it was built with a raw pointer to doroManager.
        login.reset();
        doroManager.reset();
        ServicesFixture::TearDown();
    }

    Language language;
    FakeTestCodeDialog dialog;
    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<net::LoginService> login;
};

// Result and next stay optional, because a missing value and a zero can lead to different
// outcomes.
AuthFlowChallenge challenge(std::optional<qint64> result, std::optional<qint64> next, const char* code = "") {
    AuthFlowChallenge r;
    r.result = result;
    r.next = next;
    r.code = QString::fromLatin1(code);
    return r;
}

AuthCodeSent code(std::optional<qint64> result, std::optional<qint64> next) {
    AuthCodeSent r;
    r.result = result;
    r.next = next;
    return r;
}

TEST_F(LoginServiceTest, ResultCodesWaitsAndTexts) {
    struct Case {
        const char* label;
        const char* lang;
        // A null text means that the send counts as done and there is no error to show.
        std::function<std::optional<QString>(net::LoginService&)> text;
        std::optional<QString> expected;
    };
    // The last argument is true for a phone and false for e-mail. Result 1 is sent, 3 the daily
    // limit and 4 a cooldown. Waits are rounded up to whole minutes: 61 s gives 2 minutes, 120 s
    // also gives 2, and 1,500,000,000 is read as nanoseconds, so 1.5 s gives 1 minute. A missing
    // result is an error for a login challenge but success for a password code.
    const Case table[] = {
        {"sent", "en", [](auto& s) { return s.interpretLoginChallengeResult(challenge(1, 60), true); }, std::nullopt},
        {"challenge without result is unknown", "en",
         [](auto& s) { return s.interpretLoginChallengeResult(challenge(std::nullopt, 60), true); },
         QStringLiteral("<systemErrorTryAgainLater>")},
        {"code without result counts as sent", "en",
         [](auto& s) { return s.interpretPasswordCodeResult(code(std::nullopt, std::nullopt), false); }, std::nullopt},
        {"phone daily limit", "en", [](auto& s) { return s.interpretLoginChallengeResult(challenge(3, 0), true); },
         QStringLiteral("<smsDailyLimitExceeded>")},
        {"e-mail daily limit", "en",
         [](auto& s) { return s.interpretPasswordCodeResult(code(3, std::nullopt), false); },
         QStringLiteral("The email has reached the limit for sending verification codes today. Please try again "
                        "tomorrow.")},
        {"e-mail daily limit zh", "zh",
         [](auto& s) { return s.interpretPasswordCodeResult(code(3, std::nullopt), false); },
         QStringLiteral("该邮箱今日验证码发送次数已达上限，请明天再试")},
        {"cooldown in nanoseconds, one minute", "en",
         [](auto& s) { return s.interpretLoginChallengeResult(challenge(4, 1'500'000'000), true); },
         QStringLiteral("Too many requests. Please request again in 1 minute.")},
        {"cooldown of 61 s", "en", [](auto& s) { return s.interpretPasswordCodeResult(code(4, 61), true); },
         QStringLiteral("Too many requests. Please request again in 2 minutes.")},
        {"cooldown zh", "zh", [](auto& s) { return s.interpretPasswordCodeResult(code(4, 120), true); },
         QStringLiteral("获取过于频繁，请2分钟后重新获取")},
        {"cooldown without a wait, phone", "en",
         [](auto& s) { return s.interpretLoginChallengeResult(challenge(4, 0), true); },
         QStringLiteral("<phoneVerificationTooFrequently>")},
        {"cooldown without a wait, e-mail", "en",
         [](auto& s) { return s.interpretPasswordCodeResult(code(4, std::nullopt), false); },
         QStringLiteral("<emailVerificationTooFrequently>")},
        {"long wait 61", "en", [](auto& s) { return s.longWaitCodeSentMessage(61); },
         QStringLiteral("Verification code sent. You can request a new one in 2 minutes.")},
        {"long wait 60", "en", [](auto& s) { return s.longWaitCodeSentMessage(60); }, std::nullopt},
        {"long wait zh", "zh", [](auto& s) { return s.longWaitCodeSentMessage(3600); },
         QStringLiteral("验证码已发送，60分钟后可重新获取")},
    };
    for (const Case& c : table) {
        language.lang = QString::fromLatin1(c.lang);
        EXPECT_EQ(c.text(*login), c.expected) << c.label;
    }

    // Nanoseconds are rounded up to whole seconds, so 1.5 s becomes 2 and a new code is not
    // requested too early.
    EXPECT_EQ(net::LoginService::resendWaitFromChallenge(challenge(4, 1'500'000'000)), 2);
    // A wait of zero, like a missing one below, falls back to 60 seconds.
    EXPECT_EQ(net::LoginService::resendWaitFromChallenge(challenge(4, 0)), 60);
    EXPECT_EQ(net::LoginService::resendWaitFromCode(code(1, std::nullopt)), 60);
    EXPECT_EQ(net::LoginService::resendWaitFromCode(code(1, 30)), 30);
    MfaSetupInit setup;
    setup.next = 2'000'000'001;
    // One nanosecond over two seconds already counts as a third second.
    EXPECT_EQ(net::LoginService::resendWaitFromMfaSetupInit(setup), 3);

    // Result 2 hands its code to the test-code dialog.
    EXPECT_EQ(login->interpretLoginChallengeResult(challenge(2, 60, "424242"), false), std::nullopt);
    // No row of the table has result 2, so this code is the first one the dialog gets.
    EXPECT_EQ(dialog.shown, QStringList{"424242"});
}

TEST_F(LoginServiceTest, BindCodeSendsSucceedOnlyWhenSent) {
    // Result and code are set on the message only when given, so the first case below sends an
    // answer in which both are absent.
    auto answer = [&](std::optional<qint64> result, const char* testCode = "") {
        auto c = std::make_shared<pb::Auth::Code>();
        if (result) c->set_result(*result);
        if (*testCode) c->set_code(testCode);
        manager->setReply("AuthSendCodeToEmail", Reply::ok(c));
    };
    answer(std::nullopt);
    // A missing result counts as sent here, as it does for password codes.
    EXPECT_TRUE(QCoro::waitFor(login->authSendCodeToEmail("a@b.c")).isSuccess);
    answer(2, "777000");
    EXPECT_TRUE(QCoro::waitFor(login->authSendCodeToEmail("a@b.c")).isSuccess);
    EXPECT_EQ(dialog.shown, QStringList{"777000"});
    // A result outside the known codes must not pass as sent, or the user would wait for a code
    // that may not come.
    answer(9);
    const auto unknown = QCoro::waitFor(login->authSendCodeToEmail("a@b.c"));
    EXPECT_FALSE(unknown.isSuccess);
    EXPECT_EQ(unknown.message, "<systemErrorTryAgainLater>");
    // The reason repeats the displayed text, so callers find no separate code in it.
    EXPECT_EQ(unknown.reason, "<systemErrorTryAgainLater>");

    // Without a dialog the code is not shown and nothing breaks.
    net::LoginService bare(doroManager.get(), *model, *logins, client.get(), &language, nullptr);
    answer(2, "555000");
    EXPECT_TRUE(QCoro::waitFor(bare.authSendCodeToEmail("a@b.c")).isSuccess);
    // Still the single code from the earlier send.
    EXPECT_EQ(dialog.shown.size(), 1);
}

TEST_F(LoginServiceTest, AttributionStaysThroughMfaAndGoesWhenAuthenticated) {
    // Only the first two fields are filled; the empty ones serve the check on utm_medium below.
    doro::RegistrationAttributionStorage::write(doro::RegistrationAttribution("windows", "youtube", "", "", "", ""));
    auto mfa = std::make_shared<pb::Auth::FlowResult>();
    mfa->set_state(pb::Auth::LOGIN_FLOW_MFA_VERIFY);
    mfa->set_flow_token("flow-mfa");
    manager->setReply("AuthFlowVerify", Reply::ok(mfa));
    // The call succeeds although the sign-in is not finished: success means that the step was
    // answered, and the state tells what comes next.
    ASSERT_TRUE(QCoro::waitFor(login->flowVerify("flow-1", QString("pw"))).isSuccess);
    const auto& sent = dynamic_cast<const pb::Auth::FlowVerifyReq&>(*manager->calls("AuthFlowVerify")[0].requests[0]);
    EXPECT_EQ(sent.utm_source(), "youtube");
    // An empty attribution field is left out of the request instead of being sent as an empty
    // string.
    EXPECT_FALSE(sent.has_utm_medium());
    // Clearing the record at this point would lose it if the user gave up during the MFA step and
    // signed in again later.
    EXPECT_TRUE(doro::RegistrationAttributionStorage::read().has_value());

    // A failed MFA step keeps it too.
    manager->queueReply("AuthFlowMfaVerify",
                        Reply::envelope("shared.auth.mfa.totp_code_invalid", "", grpc::StatusCode::INVALID_ARGUMENT));
    EXPECT_FALSE(QCoro::waitFor(login->flowMfaVerify("000000", "flow-mfa")).isSuccess);
    EXPECT_TRUE(doro::RegistrationAttributionStorage::read().has_value());

    auto done = std::make_shared<pb::Auth::FlowResult>();
    // The authenticated state, and not the success of the call alone, is what removes the record.
    done->set_state(pb::Auth::LOGIN_FLOW_AUTHENTICATED);
    manager->setReply("AuthFlowMfaVerify", Reply::ok(done));
    ASSERT_TRUE(QCoro::waitFor(login->flowMfaVerify("123456", "flow-mfa")).isSuccess);
    EXPECT_FALSE(doro::RegistrationAttributionStorage::read().has_value());
}

TEST_F(LoginServiceTest, JoiningAnAddress) {
    // Kept to show later that a failed join does not overwrite the recorded address.
    const QString before = doroManager->address();
    // Empty: nothing touched.
    EXPECT_EQ(QCoro::waitFor(login->initGrpcClient(QString(), false)), net::GrpcInitErrorType::addressEmpty);
    // The empty address is turned down before the running connection is touched.
    EXPECT_TRUE(client->grpcConnected());

    // A failed join shuts the old connection down and records nothing.
    auto dead = std::make_unique<FakeManager>();
    // Starting a manager and destroying it gives a well-formed address where nothing answers any
    // more.
    ASSERT_TRUE(dead->start());
    const QString deadAddress = QString::fromStdString(dead->address());
    dead.reset();
    // The exact error depends on how the connection fails, so the test only rules out success.
    EXPECT_NE(QCoro::waitFor(login->initGrpcClient(deadAddress, false)), net::GrpcInitErrorType::success);
    EXPECT_FALSE(client->grpcConnected());
    EXPECT_EQ(doroManager->address(), before);

    // A good one is joined.
    const QString good = QString::fromStdString(manager->address());
    // The failed join left the client disconnected, so this also shows that joining needs no
    // earlier connection.
    EXPECT_EQ(QCoro::waitFor(login->initGrpcClient(good, false)), net::GrpcInitErrorType::success);
    EXPECT_EQ(doroManager->address(), good);
    // The newest address stands first; value() gives an empty string for an empty history, so the
    // check fails without an out-of-range access.
    EXPECT_EQ(doroManager->history().getConnectionHistory().value(0), good);
}

}  // namespace

namespace {

// The context locale is absent and the system locale fixed to en_US, so the answers depend on the
// setting and app locale a test chooses and not on the machine it runs on.
class Locale : public LocaleSource {
public:
    QString setting = QStringLiteral("system");
    std::optional<LocaleId> app;
    QString languageSetting() const override { return setting; }
    std::optional<LocaleId> appLocale() const override { return app; }
    std::optional<LocaleId> contextLocale() const override { return std::nullopt; }
    LocaleId systemLocale() const override { return LocaleId::fromName(QStringLiteral("en_US")); }
};

TEST(LoginServiceCountry, DefaultRegionFromTheAppLocale) {
    Locale locale;
    // DD is a withdrawn region code and must come out as DE, which a country list can contain.
    locale.app = LocaleId::fromName(QStringLiteral("de_DD"));
    EXPECT_EQ(net::LoginService::defaultIsoCode(locale), "DE");
    // A locale without a region gets one from its language, here zh to CN.
    locale.app = LocaleId::fromName(QStringLiteral("zh"));
    EXPECT_EQ(net::LoginService::defaultIsoCode(locale), "CN");
    locale.app.reset();
    locale.setting = QStringLiteral("en");
    EXPECT_EQ(net::LoginService::defaultIsoCode(locale), "US");

    // The United Kingdom stands first so that the fallback to it cannot be confused with a real
    // match for US.
    const QList<CountryCodeEntity> list{{"+44", *IsoCode::fromName("GB"), "英国", "United Kingdom"},
                                        {"+1", *IsoCode::fromName("US"), "美国", "United States"}};
    // The locale still gives US from above, which is found although it is second in the list.
    EXPECT_EQ(net::LoginService::findDefaultCountry(list, locale)->phoneCode, "+1");
    // FR is not in the list, so the first entry, +44, is answered.
    locale.app = LocaleId::fromName(QStringLiteral("fr_FR"));
    EXPECT_EQ(net::LoginService::findDefaultCountry(list, locale)->phoneCode, "+44");
    // With an empty list there is nothing to fall back to, so callers must expect an empty
    // optional.
    EXPECT_EQ(net::LoginService::findDefaultCountry({}, locale), std::nullopt);
}

}  // namespace
