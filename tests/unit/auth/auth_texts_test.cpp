/*
 * Checks the texts and small state keepers behind the login screens: error messages, the resend
 * countdown and the cache of login methods. Message texts depend on the error code, the action and
 * the channel, with the server text and then a general sentence as fallbacks. The countdown runs
 * on an injected fake clock that the tests move by hand, so no real time passes. The cache tests
 * compare what is read back with the raw records in the key-value store, including records of the
 * wrong shape.
 */
#include "shared/common/auth/auth_error_message.h"
#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/auth/login_methods_cache_storage.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/storage/kv_store.h"
#include "shared/net/error_code_messages.h"
#include "shared/net/error_codes.h"
#include "shared/net/net_services.h"
#include "temp_store.h"

#include "kit/clock.h"
#include "kit/translations.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>

namespace {

class EnglishTexts : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Translations& t = kit::Translations::instance();
        // Both tables are registered before the locale is set, so the English sentences expected
        // below can be found.
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

class Language : public net::LanguageInfo {
public:
    // The one field answers for setting, device and app language alike, so a test changes the
    // language in a single place.
    QString lang = QStringLiteral("en");
    QString setting() const override { return lang; }
    bool appIsChinese() const override { return lang == QLatin1String("zh"); }
    QString deviceLanguage() const override { return lang; }
    // Returns the key itself, so a text taken from here would show up as a key instead of a
    // sentence.
    QString translate(const QString& key) const override { return key; }
};

TEST(FlowCodes, ExpiredAndFatal) {
    // Both codes that count as expired are fatal as well, but used-up attempts are fatal without
    // being expired. A wrong password is neither, so the flow can go on.
    struct Case {
        const char* code;
        bool expired, fatal;
    } const table[] = {
        {"shared.auth.flow_token_invalid", true, true},
        {"shared.auth.flow_token_expired", true, true},
        {"shared.auth.mfa.attempts_exhausted", false, true},
        {"shared.auth.verification.attempts_exhausted", false, true},
        {"shared.auth.password_wrong", false, false},
        {"", false, false},
    };
    for (const Case& c : table) {
        EXPECT_EQ(net::ErrorCodes::isFlowExpired(c.code), c.expired) << c.code;
        EXPECT_EQ(net::ErrorCodes::isFlowFatal(c.code), c.fatal) << c.code;
    }
}

TEST_F(EnglishTexts, MessageByCodeActionAndChannel) {
    using A = AuthErrorAction;
    using C = AuthErrorChannel;
    const char* wrong = "shared.auth.password_wrong";
    const char* limited = "shared.auth.verification.rate_limited";
    const QString unknownError = "An unknown system error occurred. Please try again later.";
    struct Case {
        // The code may be absent; such a row ends in the server text or the general sentence, like
        // an unknown code.
        std::optional<QString> code;
        A action;
        C channel;
        // Used when no sentence of our own fits. It is trimmed, so "  x  " reads "x", and an empty
        // text counts the same as a missing one. Where a sentence does fit, the server text is
        // ignored.
        std::optional<QString> server;
        // A wrong password has sentences for the old password and for login by phone, email or
        // username; the totp channel has none. A rate limit on sending reads the same for phone
        // and totp, while on verifying it names phone or email and otherwise stays general.
        QString expected;
    } const table[] = {
        {wrong, A::oldPassword, C::phone, "x", "The old password is incorrect."},
        {wrong, A::loginPassword, C::phone, "x", "Login failed. The phone number or password is incorrect."},
        {wrong, A::loginPassword, C::email, "x", "Login failed. The email address or password is incorrect."},
        {wrong, A::loginPassword, C::username, "x", "Login failed. The username or password is incorrect."},
        {wrong, A::loginPassword, C::totp, "  x  ", "x"},
        {wrong, A::loginPassword, C::unknown, "", unknownError},
        {wrong, A::send, C::phone, std::nullopt, unknownError},
        {wrong, A::verify, C::email, "server text", "server text"},
        {limited, A::send, C::phone, "ignored",
         "Verification codes are being sent too frequently. Please try again later."},
        {limited, A::send, C::totp, std::nullopt,
         "Verification codes are being sent too frequently. Please try again later."},
        {limited, A::verify, C::phone, "x", "Phone verification is too frequent. Please try again later."},
        {limited, A::verify, C::email, "x", "Email verification is too frequent. Please try again later."},
        {limited, A::verify, C::username, "x", "Verification is too frequent. Please try again later."},
        {limited, A::loginPassword, C::phone, "server", "server"},
        {limited, A::oldPassword, C::phone, "", unknownError},
        {"shared.other", A::loginPassword, C::phone, "other", "other"},
        {std::nullopt, A::verify, C::phone, std::nullopt, unknownError},
    };
    for (const Case& c : table) {
        EXPECT_EQ(AuthErrorMessage::message(c.code, c.action, c.server, c.channel), c.expected)
            << c.code.value_or("none").toStdString() << " " << int(c.action) << " " << int(c.channel);
    }
}

TEST_F(EnglishTexts, FlowFatalNoRecoveryAndMfaChannels) {
    Language en;
    // The Language object would return a bare key, so this sentence does not come from its
    // translate.
    EXPECT_EQ(AuthErrorMessage::flowFatalMessage(QString("shared.auth.flow_token_expired"), &en),
              "The session has expired. Please try again.");
    const QString exhausted = AuthErrorMessage::flowFatalMessage(QString("shared.auth.mfa.attempts_exhausted"), &en);
    EXPECT_EQ(exhausted, net::ErrorCodeMessages::localize("shared.auth.mfa.attempts_exhausted", "en"));
    Language zh;
    zh.lang = "zh";
    // The locale is still English here, so the Chinese text shows that the language comes from the
    // object passed in.
    EXPECT_EQ(AuthErrorMessage::flowFatalMessage(QString("shared.auth.mfa.attempts_exhausted"), &zh),
              net::ErrorCodeMessages::localize("shared.auth.mfa.attempts_exhausted", "zh"));

    EXPECT_EQ(AuthErrorMessage::noRecoveryMessage(AuthErrorChannel::phone),
              "This phone number cannot be used for password recovery. Check it and try again.");
    EXPECT_EQ(AuthErrorMessage::noRecoveryMessage(AuthErrorChannel::email),
              "This email address cannot be used for password recovery. Check it and try again.");
    // Both channels share one general sentence. They are compared with each other, so its wording
    // can change without touching this check.
    EXPECT_EQ(AuthErrorMessage::noRecoveryMessage(AuthErrorChannel::totp),
              AuthErrorMessage::noRecoveryMessage(AuthErrorChannel::unknown));

    EXPECT_EQ(AuthErrorMessage::channelFromMfaMethod(MfaMethod::sms), AuthErrorChannel::phone);
    EXPECT_EQ(AuthErrorMessage::channelFromMfaMethod(MfaMethod::email), AuthErrorChannel::email);
    EXPECT_EQ(AuthErrorMessage::channelFromMfaMethod(MfaMethod::totp), AuthErrorChannel::totp);
    EXPECT_EQ(AuthErrorMessage::channelFromMfaMethod(MfaMethod::unspecified), AuthErrorChannel::unknown);
}

class Countdown : public ::testing::Test {
protected:
    // The fake clock is installed before a test creates its manager, so the manager's timers run
    // on it. It belongs to the fixture, hence the removal in TearDown.
    void SetUp() override { kit::Clock::setInstance(&clock); }
    void TearDown() override { kit::Clock::setInstance(nullptr); }
    kit::FakeClock clock;
};

TEST_F(Countdown, FollowsTheWallClockNotTheTicks) {
    CountDownTimerManager c;
    c.startCountdown(60);
    EXPECT_TRUE(c.isCounting());
    // The second under way counts as passed: 59 from the start, never 60.
    EXPECT_EQ(c.remainingSeconds(), 59);
    clock.advance(999);
    EXPECT_EQ(c.remainingSeconds(), 59);
    clock.advance(1);
    // A full second has to pass before the value drops: 59 at 0 and at 999 ms, 58 at 1000 ms.
    EXPECT_EQ(c.remainingSeconds(), 58);

    // A suspended process: the clock jumps without ticks in between.
    clock.setNow(clock.nowMs() + 40'500);
    clock.advance(500);
    // The first tick after the jump takes in the whole gap. Counting ticks would give 57;
    // measuring against the clock gives 18.
    EXPECT_EQ(c.remainingSeconds(), 18);

    // A restart while counting neither restarts nor extends it.
    c.startCountdown(120);
    // A restart would show 119. The call is ignored while counting.
    EXPECT_EQ(c.remainingSeconds(), 18);

    clock.advance(18'000);
    EXPECT_FALSE(c.isCounting());
    // At the end the value returns to 60, its resting value, and does not stay at 0.
    EXPECT_EQ(c.remainingSeconds(), 60);
    EXPECT_FALSE(c.hasTimer());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(Countdown, StartsOfOneSecondOrLessEndAtOnceAndLeaveNoTimer) {
    // The second under way counts as passed, so a start with 1 leaves nothing to count, just like
    // 0 or a negative number.
    for (int seconds : {1, 0, -5}) {
        CountDownTimerManager c;
        std::vector<bool> counting;
        // Attached before the start, so it sees the flag go on and off again within one call. The
        // variable holds the subscription until the end of the round.
        auto sub = c.isCounting.listen([&](bool v) { counting.push_back(v); });
        c.startCountdown(seconds);
        EXPECT_EQ(counting, (std::vector<bool>{true, false})) << seconds;
        EXPECT_FALSE(c.isCounting()) << seconds;
        EXPECT_EQ(c.remainingSeconds(), 60) << seconds;
        EXPECT_FALSE(c.hasTimer()) << seconds;
        EXPECT_EQ(clock.pendingTimers(), 0) << seconds;
    }
}

TEST_F(Countdown, SecondsShownBelowSixtyOneAndDisposeKeepsValues) {
    CountDownTimerManager c;
    c.startCountdown(90);
    clock.advance(28'000);
    // 90 less the second under way and the 28 that passed makes 61, one above the highest value
    // shown as seconds.
    EXPECT_EQ(c.remainingSeconds(), 61);
    EXPECT_FALSE(c.shouldShowSeconds());
    clock.advance(1000);
    EXPECT_EQ(c.remainingSeconds(), 60);
    EXPECT_TRUE(c.shouldShowSeconds());

    c.dispose();
    clock.advance(10'000);
    // dispose drops the timer but leaves flag and value as they are, so ten more seconds change
    // nothing.
    EXPECT_TRUE(c.isCounting());
    EXPECT_EQ(c.remainingSeconds(), 60);
    EXPECT_EQ(clock.pendingTimers(), 0);

    // Stopping still works after dispose and is what clears the flag.
    c.stopCountdown();
    EXPECT_FALSE(c.isCounting());
}

class MethodsCache : public ::testing::Test {
protected:
    TempStore store;
};

TEST_F(MethodsCache, KeysAreTrimmedLowerCaseAndBlankAddressesHaveNone) {
    const LoginMethods methods{true, {CredentialMethod::phoneCode, CredentialMethod::usernamePassword}};
    LoginMethodsCacheStorage::write(" Manager.Example.COM:443 ", methods);

    // The key is built from the trimmed, lower-case address, port included, so different spellings
    // of an address share one record.
    EXPECT_TRUE(doro::KvStore::instance().contains("login_methods_cache_manager.example.com:443"));
    const auto read = LoginMethodsCacheStorage::read("manager.example.com:443");
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->selfRegistration);
    ASSERT_EQ(read->methods.size(), 2);
    EXPECT_EQ(read->methods[0], CredentialMethod::phoneCode);
    EXPECT_EQ(read->methods[1], CredentialMethod::usernamePassword);

    const QStringList before = doro::KvStore::instance().keys();
    LoginMethodsCacheStorage::write("   ", methods);
    // A blank address must not create a record under the bare prefix, so the list of keys stays
    // the same.
    EXPECT_EQ(doro::KvStore::instance().keys(), before);
    EXPECT_FALSE(LoginMethodsCacheStorage::read("   ").has_value());
    EXPECT_FALSE(LoginMethodsCacheStorage::read("other.example").has_value());
}

TEST_F(MethodsCache, ReadingToleratesWhatAnOlderOrDamagedRecordHolds) {
    auto& kv = doro::KvStore::instance();
    // Of the five entries, 4 and the text "5" are method numbers and are kept in order. "phone" is
    // no number, and 42 and 0 stand for no usable method, so these three are skipped without
    // spoiling the record.
    kv.write("login_methods_cache_a",
             QVariantMap{{"selfRegistration", "true"}, {"methods", QVariantList{4, "5", "phone", 42, 0}}});
    const auto a = LoginMethodsCacheStorage::read("a");
    ASSERT_TRUE(a.has_value());
    EXPECT_FALSE(a->selfRegistration);  // only a stored true counts
    ASSERT_EQ(a->methods.size(), 2);
    EXPECT_EQ(a->methods[0], CredentialMethod::phoneCode);
    EXPECT_EQ(a->methods[1], CredentialMethod::emailCode);

    kv.write("login_methods_cache_b", QVariantMap{{"selfRegistration", true}});
    const auto b = LoginMethodsCacheStorage::read("b");
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(b->selfRegistration);
    // A missing list is read as no methods; the flag is still used.
    EXPECT_EQ(b->methods.size(), 0);

    // A value that is not a map gives no record at all, unlike a map with parts missing.
    kv.write("login_methods_cache_c", QString("not a record"));
    EXPECT_FALSE(LoginMethodsCacheStorage::read("c").has_value());
}

TEST_F(MethodsCache, TheRecordHoldsTheFlagAndTheMethodNumbers) {
    LoginMethodsCacheStorage::write(
        "d", LoginMethods{false, {CredentialMethod::passkey, CredentialMethod::unknown, CredentialMethod::emailCode}});
    const QVariant stored = doro::KvStore::instance().read("login_methods_cache_d");
    // The stored numbers are the enum values, 9 for passkey and 5 for emailCode, so renumbering
    // the enum would change the meaning of saved records. The unknown method is left out and the
    // order of the others is kept.
    EXPECT_EQ(stored, QVariant(QVariantMap{{"selfRegistration", false}, {"methods", QVariantList{9, 5}}}));
}

}  // namespace
