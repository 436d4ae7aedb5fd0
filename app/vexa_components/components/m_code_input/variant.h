#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace vexa {

class TextEditingController;

struct MCodeInputProps {
    QString value;
    int maxLength = 6;
    bool borderless = false;
    bool disabled = false;
    bool autofocus = false;
    QStringList autofillHints;
};

struct MCodeInputLive {
    TextEditingController* controller = nullptr;
    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onCompleted;
};

// Props with their defaults; "maxLength" is always brought into 1..64.
MCodeInputProps parseCodeInputProps(const QVariantMap& props);
// "bold"/"700"/"w700" 700, "w600"/"600" 600, "w500"/"500" 500, else none (0).
int codeInputFontWeight(const QString& text);

}  // namespace vexa
