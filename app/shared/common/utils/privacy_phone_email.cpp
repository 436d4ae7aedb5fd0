/*
 * Masks the middle of phone numbers and the local part of e-mail addresses for display or logging.
 * A text is first sorted by shape into phone, e-mail or neither; phones are then split into
 * country code and body, and the body keeps its ends around four stars. Text that fits no rule
 * comes back unchanged. Country codes come from an explicit first group, from libphonenumber, or
 * from the supported country table, in that order.
 */
#include "shared/common/utils/privacy_phone_email.h"

#include "shared/common/i18n/country_code_manager.h"
#include "shared/common/utils/text_patterns.h"

#include "shared/common/utils/log/log_utils.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <exception>
#include <string>

namespace {

// Allows an optional plus and one or two groups of digits or stars, so numbers that are already
// masked match as well. Unlike `$`, `\z` does not accept a trailing line feed.
const QRegularExpression& phoneLikeRegExp() {
    static const QRegularExpression re(QStringLiteral(R"(^\+?[\d*]+(?:)") + TextPatterns::spaceRun() +
                                       QStringLiteral(R"([\d*]+)?\z)"));
    return re;
}

const QRegularExpression& spaceRunRegExp() {
    static const QRegularExpression re(TextPatterns::spaceRun());
    return re;
}

// Dialling codes of the supported country table, without "+".
const QSet<QString>& knownCountryCodes() {
    // Built on the first call and kept for the life of the process.
    static const QSet<QString> codes = [] {
        QSet<QString> set;
        for (const CountryCodeEntity& entity : CountryCodeManager::getAllSupported()) {
            set.insert(entity.phoneCode.startsWith(QLatin1Char('+')) ? entity.phoneCode.mid(1) : entity.phoneCode);
        }
        return set;
    }();
    return codes;
}

bool isAllDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        // Compares with ASCII digits only; QChar::isDigit would also accept digits of other
        // scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

}  // namespace

QString PrivacyUtils::stripPlus(const QString& text) { return text.startsWith(QLatin1Char('+')) ? text.mid(1) : text; }

bool PrivacyUtils::isPhoneBody(const QString& text) { return isAllDigits(text); }

bool PrivacyUtils::isCountryCode(const QString& text) {
    const QString digits = stripPlus(text);
    return digits.size() >= 1 && digits.size() <= 4 && isAllDigits(digits);
}

std::optional<QString> PrivacyUtils::matchKnownCountryCode(const QString& digits) {
    // Longest first, so a short code cannot hide a longer one that begins with the same digits.
    // The size test leaves at least one character for the body.
    for (const int length : {4, 3, 2, 1}) {
        if (digits.size() <= length) continue;
        const QString prefix = digits.left(length);
        if (knownCountryCodes().contains(prefix)) return prefix;
    }
    return std::nullopt;
}

QString PrivacyUtils::joinPhone(const QString& countryCode, const QString& body) {
    return countryCode.isEmpty() ? body : countryCode + QLatin1Char(' ') + body;
}

std::optional<PrivacyUtils::PhoneParts> PrivacyUtils::parsePhoneNumber(const QString& input) {
    QString text = input.trimmed();
    text.replace(spaceRunRegExp(), QStringLiteral(" "));
    if (text.isEmpty()) return std::nullopt;

    const QStringList pieces = text.split(QLatin1Char(' '));
    // "+1 415 555 0100" gives the code "+1" and the body "4155550100". The plus is optional, so a
    // first group of one to four digits is enough.
    if (pieces.size() >= 2 && isCountryCode(pieces.first())) {
        return PhoneParts{pieces.first(), pieces.mid(1).join(QString())};
    }

    if (!text.startsWith(QLatin1Char('+'))) {
        // Thirteen characters are the two of "86" plus an eleven-digit number; the code is
        // returned without a plus, as it was typed.
        if (text.startsWith(QLatin1String("86")) && text.size() == 13) {
            return PhoneParts{QStringLiteral("86"), text.mid(2)};
        }
        QString body = text;
        body.remove(QLatin1Char(' '));
        return PhoneParts{QString(), body};
    }

    // Stars would defeat the library's parser, so masked numbers go straight to the table lookup
    // below.
    if (!text.contains(QLatin1Char('*'))) {
        using i18n::phonenumbers::PhoneNumber;
        using i18n::phonenumbers::PhoneNumberUtil;
        const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
        PhoneNumber number;
        // "ZZ" means no default region, which works because the text is known to start with a plus
        // here.
        if (util->Parse(text.toStdString(), "ZZ", &number) == PhoneNumberUtil::NO_PARSING_ERROR) {
            std::string national;
            util->GetNationalSignificantNumber(number, &national);
            return PhoneParts{QLatin1Char('+') + QString::number(number.country_code()),
                              QString::fromStdString(national)};
        }
    }

    const QString digits = text.mid(1);
    if (const std::optional<QString> code = matchKnownCountryCode(digits)) {
        return PhoneParts{QLatin1Char('+') + *code, digits.mid(code->size())};
    }
    return std::nullopt;
}

QString PrivacyUtils::hidePhoneNumberUnchecked(const QString& text) {
    const std::optional<PhoneParts> parts = parsePhoneNumber(text);
    if (!parts) return text;
    const QString& body = parts->body;
    // Three leading and four trailing digits would already show all of a seven-digit body, so
    // shorter ones are not masked.
    if (body.size() < 7) return text;

    if (body.contains(QLatin1Char('*'))) {
        QString digits = body;
        digits.remove(QLatin1Char('*'));
        // Masking again is stable: "138****5678" has seven visible digits and comes out the same,
        // while "1381****5678" shrinks to "138****5678". With fewer than seven, the existing stars
        // are kept as they are.
        if (isAllDigits(digits) && digits.size() >= 7) {
            return joinPhone(parts->countryCode, digits.left(3) + QStringLiteral("****") + digits.right(4));
        }
        return joinPhone(parts->countryCode, body);
    }
    if (isPhoneBody(body)) {
        // Keeps at least one digit hidden: "5550100" becomes "555****100", and eight digits show
        // three and four.
        const int keep = body.size() >= 8 ? 4 : 3;
        return joinPhone(parts->countryCode, body.left(3) + QStringLiteral("****") + body.right(keep));
    }
    return text;
}

QString PrivacyUtils::hidePhoneNumber(const QString& text) {
    if (text.isEmpty()) return text;
    try {
        return hidePhoneNumberUnchecked(text);
    } catch (const std::exception& e) {
        doro::LogUtils::instance().log(QStringLiteral("隐藏手机号出错: ") + QString::fromUtf8(e.what()),
                                       doro::LogLevel::Debug);
        return text;
    }
}

QString PrivacyUtils::hideEmail(const QString& text) {
    if (text.isEmpty()) return text;
    const QStringList parts = text.split(QLatin1Char('@'));
    if (parts.size() != 2) return text;
    const QString& local = parts.at(0);
    const QString& domain = parts.at(1);
    const qsizetype n = local.size();
    if (n == 0) return text;
    if (n <= 2) return QStringLiteral("****@") + domain;
    // The visible part grows with the name: "ab" becomes "****", "alice" becomes "a****e" and
    // "charles" becomes "cha****es".
    if (n <= 5) return local.left(1) + QStringLiteral("****") + local.right(1) + QLatin1Char('@') + domain;
    return local.left(3) + QStringLiteral("****") + local.right(2) + QLatin1Char('@') + domain;
}

QString PrivacyUtils::hidePrivateInfo(const QString& text) {
    if (text.isEmpty()) return text;
    // The pattern covers the whole trimmed text, so a number inside a sentence does not count as a
    // phone.
    if (phoneLikeRegExp().match(text.trimmed()).hasMatch()) return hidePhoneNumber(text);
    if (text.contains(QLatin1Char('@'))) return hideEmail(text);
    return text;
}
