/*
 * Pins the input rules for accounts by trying texts on both sides of each limit. Passwords, user
 * names and email addresses are judged as whole texts, while the typing filter judges a single
 * character and phone numbers are judged for a region. The rules are separate, so a character the
 * filter lets through can still make a finished password invalid.
 */
#include "shared/common/utils/get_reg_exp.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

TEST(GetRegExpTest, PasswordRule) {
    // Length runs from 6 to 128, both included, so 5 and 129 are the nearest failures.
    EXPECT_FALSE(GetRegExp::isPassword(QString(5, QLatin1Char('a'))));
    EXPECT_TRUE(GetRegExp::isPassword(QString(6, QLatin1Char('a'))));
    EXPECT_TRUE(GetRegExp::isPassword(QString(128, QLatin1Char('a'))));
    EXPECT_FALSE(GetRegExp::isPassword(QString(129, QLatin1Char('a'))));
    EXPECT_TRUE(GetRegExp::isPassword(QStringLiteral("Ab1!@$._-")));
    // The trailing line break matters: a plain $ in a regular expression also matches just before
    // a final "\n" and would let it pass.
    for (const char* bad : {"abcdef#", "abc def", "abcdef\n", "abcdéf", "密码密码密码"}) {
        EXPECT_FALSE(GetRegExp::isPassword(QString::fromUtf8(bad))) << bad;
    }
}

TEST(GetRegExpTest, UsernameRule) {
    // Two characters are the minimum, counted as characters and not bytes, and 36 the maximum.
    EXPECT_TRUE(GetRegExp::isUsername(QStringLiteral("张三")));
    EXPECT_TRUE(GetRegExp::isUsername(QStringLiteral("a!@$._-9")));
    EXPECT_TRUE(GetRegExp::isUsername(QString(36, QLatin1Char('x'))));
    EXPECT_FALSE(GetRegExp::isUsername(QString(37, QLatin1Char('x'))));
    for (const char* bad : {"a", "ab cd", "ab\n", "ab#", "\xe3\x80\x87\xe3\x80\x87", "ab\xe9\xbe\xa6"}) {
        // U+3007 is below the range, U+9FA6 above it.
        EXPECT_FALSE(GetRegExp::isUsername(QString::fromUtf8(bad))) << bad;
    }
}

TEST(GetRegExpTest, EmailRule) {
    for (const char* good : {"a@b.co", "first.last+tag@mail.example.org", "x_y%z@host-1.io"}) {
        EXPECT_TRUE(GetRegExp::isEmail(QString::fromUtf8(good))) << good;
    }
    // The last part of the domain needs at least two letters, so ".c" is too short and ".c0m"
    // fails on its digit.
    for (const char* bad : {"a@b.c", "a@b", "@b.com", "a b@c.com", "a@b.com\n", "a@b.c0m", ""}) {
        EXPECT_FALSE(GetRegExp::isEmail(QString::fromUtf8(bad))) << bad;
    }
}

TEST(GetRegExpTest, TypingFilterAdmitsOneAllowedCharacter) {
    // This set is wider than the password rule: "#" passes here, yet isPassword refuses "abcdef#".
    for (const char* ok : {"a", "Z", "5", "!", "@", "#", "$", "&", "*", ".", "-", "_", "[", "]"}) {
        EXPECT_TRUE(GetRegExp::inputPassRegExp().match(QString::fromUtf8(ok)).hasMatch()) << ok;
    }
    for (const char* no : {" ", "%", "^", "(", "\\", "中"}) {
        EXPECT_FALSE(GetRegExp::inputPassRegExp().match(QString::fromUtf8(no)).hasMatch()) << no;
    }
}

TEST(GetRegExpTest, MobileNumberCheck) {
    EXPECT_TRUE(GetRegExp::isPhone(QStringLiteral("13812345678"), QStringLiteral("CN")));
    // Lower case names no region and falls back to CN.
    EXPECT_TRUE(GetRegExp::isPhone(QStringLiteral("13812345678"), QStringLiteral("cn")));
    // An empty region also accepts a CN number.
    EXPECT_TRUE(GetRegExp::isPhone(QStringLiteral("13812345678"), QStringLiteral("")));
    EXPECT_TRUE(GetRegExp::isPhone(QStringLiteral("91234567"), QStringLiteral("HK")));
    // A Chinese fixed line is not a mobile number; a Hong Kong mobile is not a US number.
    EXPECT_FALSE(GetRegExp::isPhone(QStringLiteral("1065529988"), QStringLiteral("CN")));
    // The same eight digits pass for HK above, so the region decides the result.
    EXPECT_FALSE(GetRegExp::isPhone(QStringLiteral("91234567"), QStringLiteral("US")));
    for (const char* bad : {"", "abc", "1", "138123456789999999999"}) {
        EXPECT_FALSE(GetRegExp::isPhone(QString::fromUtf8(bad), QStringLiteral("CN"))) << bad;
    }
}
