#pragma once

#include "kit/translations.h"

#include <QString>

namespace doro {

// A text handed to a dialog: a translation key (translated when the dialog is built) or a ready
// text (a manager's or the user's words), shown as it is.
class DialogText {
public:
    DialogText() = default;
    DialogText(const QString& key) : value_(key), isKey_(true) {}        // NOLINT: keys are the common case
    DialogText(const char* key) : DialogText(QString::fromUtf8(key)) {}  // NOLINT
    static DialogText ready(const QString& text) {
        DialogText t;
        t.value_ = text;
        t.isKey_ = false;
        return t;
    }

    QString text() const { return isKey_ ? kit::tr(value_) : value_; }
    const QString& raw() const { return value_; }
    bool isKey() const { return isKey_; }
    bool isEmpty() const { return value_.isEmpty(); }

private:
    QString value_;
    bool isKey_ = false;
};

}  // namespace doro
