#include "shared/common/utils/get_reg_exp.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <exception>
#include <set>
#include <string>

const QRegularExpression& GetRegExp::emailRegExp() {
    static const QRegularExpression re(QStringLiteral(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}\z)"));
    return re;
}

const QRegularExpression& GetRegExp::usernameRegExp() {
    static const QRegularExpression re(QStringLiteral(R"(^[0-9a-zA-Z\x{4e00}-\x{9fa5}!@$._-]{2,36}\z)"));
    return re;
}

const QRegularExpression& GetRegExp::passwordRegExp() {
    static const QRegularExpression re(QStringLiteral(R"(^[0-9a-zA-Z!@$._-]{6,128}\z)"));
    return re;
}

const QRegularExpression& GetRegExp::inputPassRegExp() {
    static const QRegularExpression re(QStringLiteral(R"([a-zA-Z0-9!@#\$&*.\-_\[\]])"));
    return re;
}

bool GetRegExp::isEmail(const QString& text) { return emailRegExp().match(text).hasMatch(); }
bool GetRegExp::isUsername(const QString& text) { return usernameRegExp().match(text).hasMatch(); }
bool GetRegExp::isPassword(const QString& text) { return passwordRegExp().match(text).hasMatch(); }

bool GetRegExp::isPhone(const QString& number, const QString& isoCode) {
    try {
        using i18n::phonenumbers::PhoneNumber;
        using i18n::phonenumbers::PhoneNumberUtil;
        const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
        std::set<std::string> regions;
        util->GetSupportedRegions(&regions);
        std::string region = isoCode.toStdString();
        if (!regions.count(region)) region = "CN";

        PhoneNumber parsed;
        if (util->Parse(number.toStdString(), region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR) return false;
        if (!util->IsValidNumberForRegion(parsed, region)) return false;
        const PhoneNumberUtil::PhoneNumberType type = util->GetNumberType(parsed);
        return type == PhoneNumberUtil::MOBILE || type == PhoneNumberUtil::FIXED_LINE_OR_MOBILE;
    } catch (const std::exception&) {
        return false;
    }
}
