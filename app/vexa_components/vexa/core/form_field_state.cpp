/*
 * Holds a field's value and error and decides when the validator runs; FormScope runs it for
 * several fields at once. Validation comes before changed() is emitted for a new value, so
 * listeners see a matching error.
 */
#include "vexa_components/vexa/core/form_field_state.h"

namespace vexa {

FormFieldState::FormFieldState(QObject* parent) : QObject(parent) {}

void FormFieldState::setValidator(FieldValidator validator) { validator_ = std::move(validator); }

void FormFieldState::setAutovalidateMode(AutovalidateMode mode) {
    mode_ = mode;
    if (autovalidates()) validate();
}

void FormFieldState::setValue(const QString& value) {
    if (value_ == value) return;
    value_ = value;
    // OnUserInteraction is left out on purpose: a value set by code is not an edit, even after
    // earlier ones.
    if (mode_ == AutovalidateMode::Always) validate();
    emit changed();
}

void FormFieldState::didChange(const QString& value) {
    value_ = value;
    interacted_ = true;
    // A changed error emits changed() itself, so one edit can notify twice.
    if (autovalidates()) validate();
    emit changed();
}

bool FormFieldState::validate() {
    const std::optional<QString> result = validator_ ? validator_(value_) : std::nullopt;
    setError(result.value_or(QString()));
    return error_.isEmpty();
}

void FormFieldState::resetError() { setError(QString()); }

bool FormFieldState::autovalidates() const {
    return mode_ == AutovalidateMode::Always || (mode_ == AutovalidateMode::OnUserInteraction && interacted_);
}

void FormFieldState::setError(const QString& error) {
    if (error_ == error) return;
    error_ = error;
    emit changed();
}

void FormScope::add(FormFieldState* field) {
    if (field && !fields_.contains(field)) fields_.append(field);
}

void FormScope::remove(FormFieldState* field) { fields_.removeAll(field); }

bool FormScope::validate() {
    bool ok = true;
    // Goes on after a failure so that each field shows its error; destroyed fields have become
    // null and are skipped.
    for (const auto& f : fields_)
        if (f && !f->validate()) ok = false;
    return ok;
}

}  // namespace vexa
