/*
 * Checks the masking of phone numbers and email addresses for display. One entry point decides
 * whether a text looks like a phone number, an email address or neither, and hands back unchanged
 * what it cannot recognise. The phone masker and the splitter that separates country code from
 * body are also called directly, because they accept texts that the entry point leaves alone.
 */
#include "shared/common/utils/privacy_phone_email.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

TEST(PrivacyUtilsTest, MasksPhoneNumbers) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Eleven digits keep the first three and last four; seven keep three and three, and six are
    // too few to mask. A country code is set off by one space even when the input had none, and a
    // leading 86 is split off without its "+" as well.
    const Case cases[] = {
        {"+86 13812345678", "+86 138****5678"},
        {"+8613812345678", "+86 138****5678"},
        {"13812345678", "138****5678"},
        {"8613812345678", "86 138****5678"},
        // More than two groups is not phone-like.
        {"86 138 1234 5678", "86 138 1234 5678"},
        {"+1 4155550123", "+1 415****0123"},
        {"1234567", "123****567"},
        {"123456", "123456"},
        {"+1 234", "+1 234"},
        {"  13812345678  ", "138****5678"},
        // Already masked: the same text again.
        {"+86 138****5678", "+86 138****5678"},
        {"138****5678", "138****5678"},
        {"+86138****5678", "+86 138****5678"},
        // A "+" number with an unknown code and asterisks cannot be split.
        {"+99*1234567", "+99*1234567"},
        // Not digits: unchanged.
        {"abcdefghij", "abcdefghij"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrivacyUtils::hidePrivateInfo(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
    // Called directly, the masker joins the groups after the code into 13812345678 and masks that,
    // where hidePrivateInfo left the same text alone.
    EXPECT_EQ(PrivacyUtils::hidePhoneNumber(QStringLiteral("86 138 1234 5678")), QStringLiteral("86 138****5678"));
    // Masking is stable.
    const QString once = PrivacyUtils::hidePhoneNumber(QStringLiteral("+86 13812345678"));
    EXPECT_EQ(PrivacyUtils::hidePhoneNumber(once), once);
}

TEST(PrivacyUtilsTest, SplitsPhoneTexts) {
    // The escape takes exactly four hex digits, so it is a no-break space followed by 4567; the
    // space is dropped from the body.
    const auto parts = PrivacyUtils::parsePhoneNumber(QStringLiteral("+852 9123\u00a04567"));
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->countryCode, QStringLiteral("+852"));
    EXPECT_EQ(parts->body, QStringLiteral("91234567"));

    // With a known code the split works although an asterisk follows, and the asterisk stays in
    // the body.
    const auto known = PrivacyUtils::parsePhoneNumber(QStringLiteral("+853*123456"));
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->countryCode, QStringLiteral("+853"));
    EXPECT_EQ(known->body, QStringLiteral("*123456"));

    EXPECT_FALSE(PrivacyUtils::parsePhoneNumber(QStringLiteral("   ")).has_value());
    // A country code with no body is not a number.
    EXPECT_FALSE(PrivacyUtils::parsePhoneNumber(QStringLiteral("+1")).has_value());
}

TEST(PrivacyUtilsTest, MasksEmailAddresses) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // The length of the name part picks the mask: one or two characters are hidden whole, three to
    // five keep the first and last, and six or more keep the first three and last two. An empty
    // name or a second "@" leaves the text unchanged.
    const Case cases[] = {
        {"ab@example.com", "****@example.com"},
        {"a@example.com", "****@example.com"},
        {"abc@example.com", "a****c@example.com"},
        {"abcd@example.com", "a****d@example.com"},
        {"abcde@example.com", "a****e@example.com"},
        {"abcdef@example.com", "abc****ef@example.com"},
        {"abcdefgh@example.com", "abc****gh@example.com"},
        {"@example.com", "@example.com"},
        {"a@b@example.com", "a@b@example.com"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrivacyUtils::hidePrivateInfo(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
    EXPECT_EQ(PrivacyUtils::hideEmail(QStringLiteral("no-at-sign")), QStringLiteral("no-at-sign"));
}
