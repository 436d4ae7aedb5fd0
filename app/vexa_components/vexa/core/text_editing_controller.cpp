/*
 * Keeps the text of a QLineEdit and a controller equal while formatters filter the edits. A field
 * edit goes through takeFieldText, which formats it against the controller's old value, stores the
 * result and corrects the field where the two differ. A controller change takes the other way,
 * from its changed signal to pushToField. Both ways share the syncing_ flag, which keeps one
 * side's write from coming back as a new edit.
 */
#include "vexa_components/vexa/core/text_editing_controller.h"

#include <QLineEdit>

namespace vexa {

TextEditValue TextEditValue::collapsedAtEnd(const QString& text) {
    TextEditValue v;
    v.text = text;
    v.selectionBase = v.selectionExtent = static_cast<int>(text.size());
    return v;
}

TextEditValue DigitsOnlyFormatter::formatEditUpdate(const TextEditValue&, const TextEditValue& newValue) const {
    TextEditValue out;
    int caret = newValue.selectionExtent;
    int newCaret = 0;
    for (int i = 0; i < newValue.text.size(); ++i) {
        const QChar c = newValue.text.at(i);
        // An explicit range, because QChar::isDigit would also accept the digits of other scripts.
        const bool keep = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (keep) out.text.append(c);
        // The caret moves back by the characters dropped before it: "1a2" with the caret at 2
        // becomes "12" with the caret at 1.
        if (i < caret && keep) ++newCaret;
    }
    // A negative caret means no selection, and the result then has none either.
    if (caret >= 0) out.selectionBase = out.selectionExtent = newCaret;
    return out;
}

TextEditValue AllowCharactersFormatter::formatEditUpdate(const TextEditValue&, const TextEditValue& newValue) const {
    TextEditValue out;
    const int caret = newValue.selectionExtent;
    int newCaret = 0;
    for (int i = 0; i < newValue.text.size(); ++i) {
        const QChar c = newValue.text.at(i);
        // Tests one UTF-16 unit at a time, so a character stored as a surrogate pair is matched as
        // two separate halves.
        const bool keep = character_.match(QString(c)).hasMatch();
        if (keep) out.text.append(c);
        if (i < caret && keep) ++newCaret;
    }
    if (caret >= 0) out.selectionBase = out.selectionExtent = newCaret;
    return out;
}

TextEditValue LengthLimitingFormatter::formatEditUpdate(const TextEditValue& oldValue,
                                                        const TextEditValue& newValue) const {
    // A limit of 0 or less means no limit.
    if (maxLength_ <= 0 || newValue.text.size() <= maxLength_) return newValue;
    // A full text refuses the edit whole; cutting instead would let a character typed in the
    // middle push out the last one. With a limit of 5, "abc" grown to "abcdefg" is cut to "abcde",
    // but "abcde" stays as it was.
    if (oldValue.text.size() == maxLength_) return oldValue;
    TextEditValue out = TextEditValue::collapsedAtEnd(cutText(newValue.text, maxLength_));
    return out;
}

TextEditValue applyFormatters(const InputFormatters& formatters, const TextEditValue& oldValue,
                              TextEditValue newValue) {
    // Each formatter gets the previous one's result but the same old value, so order matters: with
    // a limit of 3, "1a2b3" gives "123" if digits are filtered first, but "12" if the cut comes
    // first.
    for (const auto& f : formatters)
        if (f) newValue = f->formatEditUpdate(oldValue, newValue);
    return newValue;
}

TextEditingController::TextEditingController(QString text, QObject* parent) : QObject(parent) {
    value_.text = std::move(text);
}

void TextEditingController::setText(const QString& text) {
    TextEditValue v;
    v.text = text;
    setValue(v);
}

void TextEditingController::setValue(const TextEditValue& value) {
    // Setting an equal value is silent, which ends loops between listeners that write back. A
    // different selection alone counts as a change.
    if (value == value_) return;
    value_ = value;
    emit changed();
}

LineEditBinding::LineEditBinding(QLineEdit* field, TextEditingController* controller, QObject* parent)
    : QObject(parent), field_(field) {
    // Every new field text is an edit, typed or set on the field itself (the accessibility
    // interface of screen readers and voice input, or code); the binding's own writes are not.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (controller_ && text != controller_->text()) takeFieldText(text);
    });
    setController(controller);
}

void LineEditBinding::takeFieldText(const QString& text) {
    if (syncing_ || !controller_ || !field_) return;
    TextEditValue v;
    v.text = text;
    v.selectionBase = v.selectionExtent = field_->cursorPosition();
    const TextEditValue old = controller_->value();
    const TextEditValue formatted = applyFormatters(formatters_, old, v);
    // Only the texts are compared, so an edit that leaves nothing but a moved caret is also undone
    // and not reported.
    if (formatted.text == old.text) {
        // Refused: the field goes back to the controller's text.
        pushToField();
        return;
    }
    // The flag makes pushToField return early when the controller emits changed, so the field is
    // not rewritten halfway through the edit.
    syncing_ = true;
    controller_->setValue(formatted);
    syncing_ = false;
    // Compares the whole value, so a caret moved by a formatter reaches the field too.
    if (formatted != v) pushToField();
    emit edited(formatted.text);
}

void LineEditBinding::setController(TextEditingController* controller) {
    // Drops the old connection first, so the former controller can no longer write to the field. A
    // null controller leaves the field's text in place.
    disconnect(controllerConnection_);
    controller_ = controller;
    if (controller_)
        controllerConnection_ =
            connect(controller_, &TextEditingController::changed, this, &LineEditBinding::pushToField);
    pushToField();
}

void LineEditBinding::pushToField() {
    if (syncing_ || !field_ || !controller_) return;
    syncing_ = true;
    const TextEditValue& v = controller_->value();
    // Skipped for an equal text, because setText moves the cursor to the end and clears the undo
    // history.
    if (field_->text() != v.text) field_->setText(v.text);
    // A selection of -1 or one beyond the field's text leaves the cursor alone. The length may be
    // negative, which keeps a backward selection backward.
    if (v.selectionBase >= 0 && v.selectionExtent >= 0 && v.selectionBase <= field_->text().size() &&
        v.selectionExtent <= field_->text().size()) {
        if (v.selectionBase == v.selectionExtent) field_->setCursorPosition(v.selectionBase);
        else field_->setSelection(v.selectionBase, v.selectionExtent - v.selectionBase);
    }
    syncing_ = false;
}

QString cutText(const QString& text, int length) {
    if (length < 0) length = 0;
    if (text.size() <= length) return text;
    int n = length;
    // A high surrogate in last place would lose its other half, so it goes too: two letters and an
    // emoji cut to 3 units keep just the letters.
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

}  // namespace vexa
