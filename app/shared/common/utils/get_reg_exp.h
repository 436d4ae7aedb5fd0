#pragma once

#include <QRegularExpression>
#include <QString>

// Validation rules of the input fields. The expressions are anchored at the very end of the text
// (a trailing newline does not pass).
class GetRegExp {
public:
    GetRegExp() = delete;

    static const QRegularExpression& emailRegExp();
    static const QRegularExpression& usernameRegExp();
    static const QRegularExpression& passwordRegExp();
    // One character that a password field lets through while typing.
    static const QRegularExpression& inputPassRegExp();

    static bool isEmail(const QString& text);
    static bool isUsername(const QString& text);
    static bool isPassword(const QString& text);

    // True when `number` (national digits) is a valid mobile number of the region `isoCode`; a code
    // naming no region (case-sensitive) counts as "CN". Never fails: any error gives false.
    static bool isPhone(const QString& number, const QString& isoCode);
};
