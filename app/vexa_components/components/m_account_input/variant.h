#pragma once

#include "vexa_components/vexa/core/form_field_state.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {

class TextEditingController;

// The plain properties of an account input, as read from props.
struct MAccountInputProps {
    QString value;
    QString hintText = QStringLiteral("请输入账号");
    QString accountType = QStringLiteral("phone");
    bool isPhone = false;
    bool isCodeLogin = false;
    QVariantMap selectedCountryCode;
    QList<QVariantMap> countryCodes;
    QString prefixIcon = QStringLiteral("phone");
    bool showPrefixIcon = true;
    QString prefixText;
    QString rightText = QStringLiteral("获取验证码");
    QString suffixType = QStringLiteral("text");
    QString rightIcon = QStringLiteral("eyesClose");
    QString errorText;
    std::optional<QString> errorSemanticIdentifier;
    int errorMaxLines = 1;
    bool hasError = false;
    bool borderless = false;
    bool disabled = false;
    QString keyboardType = QStringLiteral("text");
    bool obscureText = false;
    std::optional<int> maxLength;
    bool digitsOnly = false;
    QStringList autofillHints;
};

// The live inputs of an account input: they travel in a payload's extras and callback slots.
struct MAccountInputLive {
    TextEditingController* controller = nullptr;
    QWidget* prefixWidget = nullptr;
    QWidget* suffixWidget = nullptr;
    std::optional<InputFormatters> inputFormatters;
    FieldValidator validator;
    AutovalidateMode autovalidateMode = AutovalidateMode::Disabled;
    std::function<void(const QString&)> onChanged;
};

// Props parsed with their defaults; values of the wrong kind take the default.
MAccountInputProps parseAccountInputProps(const QVariantMap& props);

// The country-code label: the chosen country's code, else the first listed one's, else "+86".
QString accountInputCountryLabel(const QVariantMap& selected, const QList<QVariantMap>& countries);

// A weight number w as a font weight: round(w / 100) - 1 as an index into 100..900.
int accountInputFontWeight(double w);

}  // namespace vexa
