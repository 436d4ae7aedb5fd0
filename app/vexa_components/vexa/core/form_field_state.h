#pragma once

#include "vexa_components/vexa/core/text_editing_controller.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexa {

// Returns an error text for an invalid value, none (or an empty text) for a valid one.
using FieldValidator = std::function<std::optional<QString>(const QString& value)>;

enum class AutovalidateMode { Disabled, Always, OnUserInteraction };

// The value of one form field with its validator and the error it shows.
class FormFieldState : public QObject {
    Q_OBJECT
public:
    explicit FormFieldState(QObject* parent = nullptr);

    void setValidator(FieldValidator validator);
    void setAutovalidateMode(AutovalidateMode mode);
    AutovalidateMode autovalidateMode() const { return mode_; }

    QString value() const { return value_; }
    // Sets the value without counting as an edit.
    void setValue(const QString& value);
    // An edit: sets the value and re-validates as the mode says.
    void didChange(const QString& value);
    // Runs the validator now and shows its result; true when valid.
    bool validate();
    // Clears the shown error.
    void resetError();
    QString errorText() const { return error_; }
    bool hasError() const { return !error_.isEmpty(); }

signals:
    void changed();

private:
    bool autovalidates() const;
    void setError(const QString& error);

    QString value_;
    FieldValidator validator_;
    AutovalidateMode mode_ = AutovalidateMode::Disabled;
    bool interacted_ = false;
    QString error_;
};

// The fields of one form: validates them together.
class FormScope : public QObject {
    Q_OBJECT
public:
    explicit FormScope(QObject* parent = nullptr) : QObject(parent) {}
    void add(FormFieldState* field);
    void remove(FormFieldState* field);
    // Validates every field (each shows its error); true when all are valid.
    bool validate();

private:
    QList<QPointer<FormFieldState>> fields_;
};

}  // namespace vexa
