#include "shared/common/i18n/languages.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QSet<QString> keySet(const QHash<QString, QString>& table) { return QSet<QString>(table.keyBegin(), table.keyEnd()); }

QStringList namedPlaceholders(const QString& text) {
    static const QRegularExpression re(QStringLiteral("@[a-z][A-Za-z]*"));
    QStringList names;
    for (auto it = re.globalMatch(text); it.hasNext();) names << it.next().captured();
    names.sort();
    return names;
}

}  // namespace

TEST(Languages, BothLocalesHoldTheSameKeys) {
    const auto zh = i18n::zh_CN();
    const auto en = i18n::en_US();
    EXPECT_EQ(zh.size(), 632);
    EXPECT_EQ(keySet(zh), keySet(en));
    for (auto it = zh.cbegin(); it != zh.cend(); ++it) {
        EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
        EXPECT_FALSE(en.value(it.key()).isEmpty()) << it.key().toStdString();
        EXPECT_FALSE(it.key().contains(QLatin1Char('.'))) << it.key().toStdString();
    }

    const auto tables = i18n::keys();
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables[0].first, QStringLiteral("zh_CN"));
    EXPECT_EQ(tables[1].first, QStringLiteral("en_US"));
    EXPECT_EQ(tables[0].second, zh);
    EXPECT_EQ(tables[1].second, en);
}

TEST(Languages, PlaceholdersMatchAcrossLocales) {
    const auto zh = i18n::zh_CN();
    const auto en = i18n::en_US();
    for (auto it = zh.cbegin(); it != zh.cend(); ++it) {
        const QString& english = en.value(it.key());
        EXPECT_EQ(namedPlaceholders(it.value()), namedPlaceholders(english)) << it.key().toStdString();
        EXPECT_EQ(it.value().count(QStringLiteral("%s")), english.count(QStringLiteral("%s")))
            << it.key().toStdString();
    }
}

TEST(Languages, QuotedTextsAreExact) {
    const struct {
        const char* key;
        const char* zh;
        const char* en;
    } cases[] = {
        // loginPassword occurs in two groups; the later one's text stays.
        {"mfaCodeHintPhone", "若您的手机 @target 现在可接收短信，请点击获取验证码。",
         "A verification code will be sent to your phone @target when click on \"Send Code\""},
        {"mfaCodeHintEmail", "若您的邮箱 @target 现在可接收邮件，请点击获取验证码。",
         "A verification code will be sent to your email @target when click on \"Send Code\""},
        {"forgotCodeHintPhone", "若您的手机 @target 现在可接收短信，请点击获取验证码。",
         " A verification code will be sent to your phone @target when click on \"Send Code\""},
        {"forgotCodeHintEmail", "若您的邮箱 @target 现在可接收邮件，请点击获取验证码。",
         "A verification code will be sent to your email @target when click on \"Send Code\""},
        {"autoBackToLoginSeconds", "自动返回登录页（@seconds秒）", "Return to Login page in @seconds seconds"},
        {"homeSubscriptionYearlyEquivalent", "相当于每月%s%s", "Equivalent to %s%s/month"},
        {"eachMonthSaveMoney", "每月仅需%s%s，可节省%s。", "Just %s%s per month. Save %s."},
        {"manageYourSubscription", " 请在 %s 中管理您的订阅", "Please manage your subscription in %s."},
        {"currentlySubscribed", "您当前在 %s 上订阅本产品。",
         "You are currently subscribed to this product through %s."},
        {"feedbackScreenshotDesc", "支持 @formats，单张不超过 @size",
         "Supports @formats. Maximum size for one image is @size."},
        {"feedbackScreenshotFormatUnsupported", "仅支持 @formats 格式", "Only @formats files are supported."},
        {"feedbackFileSizeLimit", "单个文件不能超过 @size", "Each file must be @size or smaller."},
        {"feedbackLogReadout", "范围：近 @range\u3000过期时间：@expire", "Range: Past @range\nExpires: @expire"},
        {"feedbackAttachmentCount", "图片附件 @count 张", "@count screenshot"},
        {"privacyCheckOverall", "当前安全等级：@level", "Current security level: @level"},
        {"privacyCheckItemCount", "@count 项", "@count items"},
        {"privacyCheckLanguageStatus", "语言 @language，时区 @timezone", "Language @language, time zone @timezone"},
        {"trayConfirmSwitchMessage", "确定接入到【@target】？", "Connect to \"@target\"?"},
        {"passwordError", "请输入6～128位密码（数字、字母、!、@、$、.、_、-）",
         "Enter a 6-128 character password using numbers, letters, and !, @, $, ., _, or -."},
        {"enterCorrectUserName", "请输入2-36位字符（中文、字母、数字、!、@、$、.、_、-）",
         "Enter 2-36 characters using Chinese characters, letters, numbers, and !, @, $, ., _, or -."},
        {"enterCorrectEmail", "请输入正确的邮箱", "Enter a valid email address."},
        {"enterCorrectPhone", "请输入正确的手机号", "Enter a valid phone number."},
        {"deviceNameTooLong", "设备名称不能超过 128 个字符", "Device name cannot exceed 128 characters."},
        {"feedbackScreenshotLimit", "最多上传 5 张截图", "You can upload up to 5 screenshots."},
        {"enterSixCode", "请输入6位验证码", "Enter the verification code"},
        {"inputSixCode", "输入6位验证码", "Enter the verification code"},
        {"smsDailyLimitExceeded", "该手机号今日短信验证码发送次数已达上限，请明天再试",
         "The daily SMS verification code limit for this phone number has been reached. Please try again tomorrow."},
        {"disableMfaErrorInfo", "解绑后将不满足 MFA 安全要求，请至少保留 1个有效验证方式。",
         "Unbinding would no longer meet MFA security requirements. Keep at least one valid verification method."},
        {"doroManagerAddress", "请先去配置DORO manager地址", "Configure the DORO Manager address first."},
        {"managerUnavailable", "DORO Manager不可用", "DORO Manager Unavailable"},
        {"configDoroAddress", "请配置DORO Manager地址", "Configure DORO Manager Address"},
        {"addressEmpty", "请输入DORO Manager地址", "Please enter the DORO Manager address."},
        {"doroConnectionError", "DORO连接出错，请稍后重试", "DORO connection failed. Please try again later."},
        {"automaticallyCreateAccount", "未注册用户登录自动创建DORO账号",
         "Your account will be created on your first login."},
        {"trayExitApp", "退出 DORO", "Exit DORO"},
        {"versionUpdateTitle", "版本更新", "Version Update"},
        {"versionUpdateForcedWebsite",
         "亲爱的用户，为了您能更安全稳定地使用DORO服务，请前往官网下载最新版本。感谢您的配合与支持!",
         "To use DORO more securely and reliably, please visit our official website to download the latest version. "
         "Thank you for your understanding and support."},
        {"versionUpdateAvailableWebsite",
         "亲爱的用户，建议您前往官网下载APP的最新版本，以体验更多新功能。感谢您的理解与支持!",
         "We recommend visiting our official website to download the latest version of DORO and experience more new "
         "features. Thank you for your understanding and support."},
        {"versionUpdateIncompatibleTitle", "版本不兼容", "Version Incompatible"},
        {"versionUpdateIncompatibleMessage",
         "亲爱的用户，您当前的App版本与管理端不兼容，请前往官网下载合适的版本。感谢您的配合与支持！",
         "Your app version is not compatible with the system. Please visit our website to download the latest app. "
         "Thank you for your understanding and support."},
        {"versionUpdateVisitWebsite", "前往官网", "Go to website"},
        {"switchManager", "切换服务端", "Switch Manager"},
        {"cancel", "取消", "Cancel"},
        {"hi", "你好, ", "Hi,"},
        {"availNodes", "可用节点:", "Nodes: "},
        {"validFor", "有效期", " in "},
        {"userAgreementLinkText", "《用户协议》", " User Agreement "},
        {"privacyPolicy", "《隐私政策》", " Privacy Policy"},
        {"loginPassword", "密码", "Password"},
    };
    const auto zh = i18n::zh_CN();
    const auto en = i18n::en_US();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(zh.value(QString::fromLatin1(c.key)), QString::fromUtf8(c.zh));
        EXPECT_EQ(en.value(QString::fromLatin1(c.key)), QString::fromUtf8(c.en));
    }
}
