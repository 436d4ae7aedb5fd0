#pragma once

#include <QString>

#include <optional>

// Masking of phone numbers and e-mail addresses before they are shown.
class PrivacyUtils {
public:
    PrivacyUtils() = delete;

    // Masks a phone-like or an e-mail text; anything else comes back unchanged.
    static QString hidePrivateInfo(const QString& text);
    static QString hidePhoneNumber(const QString& text);
    static QString hideEmail(const QString& text);

    struct PhoneParts {
        QString countryCode;  // as written, with or without "+", or empty
        QString body;         // the national part
    };
    static std::optional<PhoneParts> parsePhoneNumber(const QString& text);

private:
    static QString joinPhone(const QString& countryCode, const QString& body);
    static bool isPhoneBody(const QString& text);
    static bool isCountryCode(const QString& text);
    static std::optional<QString> matchKnownCountryCode(const QString& digits);
    static QString stripPlus(const QString& text);
    static QString hidePhoneNumberUnchecked(const QString& text);
};
