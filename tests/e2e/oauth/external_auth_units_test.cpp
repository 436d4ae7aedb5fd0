/*
 * Checks the pure functions behind external sign-in, with no browser, server or manager involved.
 * Google error texts go through an ordered classifier into typed exceptions, and Google id tokens
 * are unpacked into user fields, with an empty result for whatever cannot be read. The Apple part
 * covers the decoding of posted form bodies, the comparison helper and the printable form of a
 * result. The inputs are mostly tables of edge cases, so a changed rule shows up as the one text
 * or token that broke.
 */
#include "fake_idp.h"

#include "shared/common/auth/apple_login_manager.h"
#include "shared/common/auth/google_auth_service.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using doro::googleAuthExceptionFrom;
using doro::googleAuthExceptionFromText;
using doro::googleUserInfoFromIdToken;
using net::GoogleAuthErrorType;

// Several texts match more than one rule, and these pin the order. A "reauth failed" text stays
// unknown although it also says "user cancelled", a replaced flow is inProgress before it is
// canceled, and access_denied wins over the 触发登录失败 text that alone means serviceUnavailable.
TEST(GoogleAuthClassifier, RulesApplyInOrder) {
    const struct {
        const char* text;
        GoogleAuthErrorType type;
    } cases[] = {
        {"Account reauth failed after user cancelled", GoogleAuthErrorType::unknown},
        {"reauth failed", GoogleAuthErrorType::unknown},
        {"上一次 Google 登录已被新的请求取消", GoogleAuthErrorType::inProgress},
        {"a New SignIn flow replaced this one; user cancelled", GoogleAuthErrorType::inProgress},
        {"用户取消登录", GoogleAuthErrorType::canceled},
        {"User Canceled", GoogleAuthErrorType::canceled},
        {"popup_closed_by_user", GoogleAuthErrorType::canceled},
        {"access_denied", GoogleAuthErrorType::canceled},
        {"access_denied while 触发登录失败", GoogleAuthErrorType::canceled},
        {"GoogleAuth 未初始化", GoogleAuthErrorType::serviceUnavailable},
        {"触发登录失败: port 8000 is in use", GoogleAuthErrorType::serviceUnavailable},
        {"Google Identity Services 未加载", GoogleAuthErrorType::serviceUnavailable},
        {"WindowsGoogleAuthService not initialized. Call init() first.", GoogleAuthErrorType::unknown},
        {"state mismatch in the Google callback", GoogleAuthErrorType::unknown},
    };
    for (const auto& c : cases) {
        const net::GoogleAuthException e = googleAuthExceptionFromText(QString::fromUtf8(c.text));
        EXPECT_EQ(e.type(), c.type) << c.text;
        // The original text is kept as the cause, whatever type was chosen.
        EXPECT_EQ(e.cause(), QString::fromUtf8(c.text));
    }
    // An exception that is already classified passes unchanged.
    const net::GoogleAuthException given(GoogleAuthErrorType::invalidToken, QStringLiteral("user cancelled"));
    // The cause reads "user cancelled", so classifying by text again would turn invalidToken into
    // canceled.
    EXPECT_EQ(googleAuthExceptionFrom(std::make_exception_ptr(given)).type(), GoogleAuthErrorType::invalidToken);
    EXPECT_EQ(googleAuthExceptionFrom(std::make_exception_ptr(std::runtime_error("user_cancelled"))).type(),
              GoogleAuthErrorType::canceled);
    EXPECT_EQ(given.text(), "GoogleAuthException(type: invalidToken, cause: user cancelled)");
}

TEST(GoogleIdToken, PayloadShapes) {
    const auto jwt = [](const char* payload) { return fake::FakeIdentityProvider::makeIdToken(payload); };
    const QString good = jwt(R"({"sub":"1","email":"a@b.c","name":"Ada","picture":"https://p"})");
    const doro::WindowsGoogleAuthResult r = googleUserInfoFromIdToken(good);
    EXPECT_EQ(r.idToken, good);
    EXPECT_EQ(r.sub, "1");
    EXPECT_EQ(r.email, "a@b.c");
    EXPECT_EQ(r.name, "Ada");
    EXPECT_EQ(r.picture, "https://p");
    // Payloads whose base64url needs one and two padding characters, and no optional fields.
    EXPECT_EQ(googleUserInfoFromIdToken(jwt(R"({"sub":"12","email":"a@b.c"})")).email, "a@b.c");
    // This payload has 29 bytes, which leaves two after groups of three and needs one padding
    // character; the 28 bytes above leave one and need two. A missing name is nullopt, not an
    // empty string.
    EXPECT_EQ(googleUserInfoFromIdToken(jwt(R"({"sub":"123","email":"a@b.c"})")).name, std::nullopt);

    // In order: too few parts, too many parts, characters outside base64url, no JSON, an array
    // instead of an object, no email, a numeric sub, invalid UTF-8 and an empty token. None may
    // throw or return part of the fields.
    const QString unreadable[] = {
        QStringLiteral("a.b"),
        good + QStringLiteral(".extra"),
        QStringLiteral("h.!!!.s"),
        jwt("not json"),
        jwt(R"(["sub","email"])"),
        jwt(R"({"sub":"1"})"),
        jwt(R"({"sub":1,"email":"a@b.c"})"),
        jwt("{\"sub\":\"1\",\"email\":\"\xff\"}"),
        QString(),
    };
    for (const QString& token : unreadable) {
        const doro::WindowsGoogleAuthResult empty = googleUserInfoFromIdToken(token);
        EXPECT_TRUE(empty.idToken.isEmpty() && empty.sub.isEmpty() && empty.email.isEmpty()) << token.toStdString();
    }
    EXPECT_TRUE(googleUserInfoFromIdToken(std::nullopt).idToken.isEmpty());
}

TEST(AppleLogin, FormBodiesAndResultText) {
    // A plus sign must become a space before percent sequences are decoded: in the other order
    // c%2B1 would turn into "c+1" and then "c 1".
    const auto form = doro::apple_login::parseForm("code=c%2B1&id_token=a+b&state=x%3D&code=second&flag");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->value("code"), "c+1");  // the first of a repeated key
    EXPECT_EQ(form->value("id_token"), "a b");
    EXPECT_EQ(form->value("state"), "x=");
    EXPECT_TRUE(form->contains("flag"));
    // The bytes FF FE are not valid UTF-8, and the whole body is refused instead of getting
    // replacement characters.
    EXPECT_FALSE(doro::apple_login::parseForm("code=%FF%FE"));
    // Keys and values are decoded each on its own: a sequence cut at the end of one never joins the
    // next, whatever the encoding of the cut bytes.
    for (const QByteArray& malformed :
         {QByteArray("code%C3=%A4x"), QByteArray("code\xC3=\xA4x"), QByteArray("a=b&state%E2%82=%ACx"),
          QByteArray("code=x%F0%9F"), QByteArray("id_token=a&code%F0%9F%98")})
        EXPECT_FALSE(doro::apple_login::parseForm(malformed)) << malformed.toStdString();
    // The counterpart to the cut sequences: C3 A4 complete within one key or value decodes to ä.
    EXPECT_EQ(doro::apple_login::parseForm("%C3%A4=%C3%A4x")->value(QStringLiteral("ä")), QStringLiteral("äx"));

    EXPECT_TRUE(doro::apple_login::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(doro::apple_login::constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(doro::apple_login::constantTimeEquals("abc", "ab"));

    const doro::AppleLoginResult r = doro::AppleLoginResult::fromMap({{"id_token", "secret-token"}, {"state", "st"}});
    // Tokens are printed as their lengths, 12 for "secret-token" and 2 for "st", so the text can
    // be logged without exposing them; a missing code shows as null.
    EXPECT_EQ(r.toString(), "AppleLoginResult{code: null, idToken: 12, state: 2}");
}

}  // namespace
