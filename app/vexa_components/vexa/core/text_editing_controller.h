#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <memory>

QT_FORWARD_DECLARE_CLASS(QLineEdit)

namespace vexa {

// A text with its selection and composing range. A range of (-1, -1) is none.
struct TextEditValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    bool operator==(const TextEditValue&) const = default;
    // The text with the caret collapsed at its end.
    static TextEditValue collapsedAtEnd(const QString& text);
};

// Rewrites an edit before it is applied (filtering, limiting).
class InputFormatter {
public:
    virtual ~InputFormatter() = default;
    virtual TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const = 0;
};
using InputFormatters = QList<std::shared_ptr<const InputFormatter>>;

// Keeps only the digits 0-9 of an edit.
class DigitsOnlyFormatter final : public InputFormatter {
public:
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const override;
};

// Keeps only the characters of an edit that `character` (a pattern of one character) matches.
class AllowCharactersFormatter final : public InputFormatter {
public:
    explicit AllowCharactersFormatter(const QRegularExpression& character)
        : character_(QRegularExpression::anchoredPattern(character.pattern()), character.patternOptions()) {}
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const override;

private:
    QRegularExpression character_;
};

// Refuses to grow a text beyond `maxLength` code units (a longer paste is cut).
class LengthLimitingFormatter final : public InputFormatter {
public:
    explicit LengthLimitingFormatter(int maxLength) : maxLength_(maxLength) {}
    int maxLength() const { return maxLength_; }
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const override;

private:
    int maxLength_;
};

// Applies the formatters in order.
TextEditValue applyFormatters(const InputFormatters& formatters, const TextEditValue& oldValue, TextEditValue newValue);

// The editable text of one field, owned by whoever made it: a caller that wants to read or set
// the text, or the component itself. Listeners hear every change, whoever made it.
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QString text = {}, QObject* parent = nullptr);

    QString text() const { return value_.text; }
    const TextEditValue& value() const { return value_; }
    // Sets the text with no selection and no composing range.
    void setText(const QString& text);
    void setValue(const TextEditValue& value);
    void clear() { setText(QString()); }

signals:
    void changed();

private:
    TextEditValue value_;
};

// Keeps a QLineEdit and a controller in step: what the field is given, typed or set on it, reaches
// the controller (and is reported by `edited`); what the controller is set to reaches the field
// (and is not reported).
class LineEditBinding : public QObject {
    Q_OBJECT
public:
    LineEditBinding(QLineEdit* field, TextEditingController* controller, QObject* parent = nullptr);

    void setController(TextEditingController* controller);
    TextEditingController* controller() const { return controller_; }
    // Every user edit passes these before it is applied; an edit they turn back into the old
    // value is undone and not reported.
    void setFormatters(InputFormatters formatters) { formatters_ = std::move(formatters); }

signals:
    // The field's text after an edit, already written to the controller.
    void edited(const QString& text);

private:
    void takeFieldText(const QString& text);
    void pushToField();

    QPointer<QLineEdit> field_;
    QPointer<TextEditingController> controller_;
    QMetaObject::Connection controllerConnection_;
    InputFormatters formatters_;
    bool syncing_ = false;
};

// Cuts a text to at most `length` UTF-16 code units without splitting a surrogate pair.
QString cutText(const QString& text, int length);

}  // namespace vexa
