#pragma once

#include "vexa_components/components/m_account_input/variant.h"
#include "vexa_components/vexa/core/component_definition.h"

#include <QColor>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

QT_FORWARD_DECLARE_CLASS(QLineEdit)
QT_FORWARD_DECLARE_CLASS(QHBoxLayout)

namespace vexa {

class ElidedLabel;
class LineEditBinding;
class MIcon;

struct MAccountInputLook {
    double height = 40;
    double prefixIconSize = 18;
    double prefixTextSize = 14, textSize = 14, placeholderSize = 14, rightTextSize = 14;
    int prefixTextWeight = 600, textWeight = 400, placeholderWeight = 400, rightTextWeight = 400;
    double prefixIconGap = 8, prefixTextGap = 8, suffixGap = 8;
    double suffixPaddingInline = 0;
    double horizontalPadding = 16;
    double borderRadius = 6;
    double borderWidth = 1;
    QColor fillColor{0xF5, 0xF7, 0xFA};
    QColor borderColor{0xC0, 0xC4, 0xCC};
    QColor errorColor{0xF5, 0x6C, 0x6C};
    QColor textColor{0x30, 0x31, 0x33};
    QColor placeholderColor{0x8C, 0x8C, 0x8C};
    QColor cursorColor{0x30, 0x31, 0x33};
    QColor iconColor{0x8C, 0x8C, 0x8C};
    QColor prefixTextColor{0x30, 0x31, 0x33};
    double opacity = 1;
};

// The filled, rounded box of an account input; a tap on it focuses the field.
class MAccountInputBox : public QWidget {
    Q_OBJECT
public:
    explicit MAccountInputBox(QWidget* parent = nullptr);
    void setLook(const QColor& fill, double radius, std::optional<QColor> border, double borderWidth);
    void setFocusTarget(QWidget* target, bool enabled);
    std::optional<QColor> border() const { return border_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor fill_;
    double radius_ = 6;
    std::optional<QColor> border_;
    double borderWidth_ = 0;
    QPointer<QWidget> focusTarget_;
    bool focusEnabled_ = true;
};

// A one-line text field for accounts (phone, e-mail, user name, password) inside a filled box
// with an optional prefix and suffix, showing its validation error under the box.
class MAccountInput : public QWidget {
    Q_OBJECT
public:
    MAccountInput(MAccountInputVariantConfig variant, MAccountInputProps props, QVariantMap theme,
                  MAccountInputLive live, QWidget* parent = nullptr);
    ~MAccountInput() override;

    // A new configuration: a new controller replaces the old one; a new value reaches an owned
    // controller only.
    void updateConfiguration(MAccountInputProps props, MAccountInputLive live);

    const MAccountInputLook& look() const { return look_; }
    const MAccountInputProps& props() const { return props_; }
    QLineEdit* lineEdit() const { return edit_; }
    MAccountInputBox* box() const { return box_; }
    ElidedLabel* placeholder() const { return placeholder_; }
    ElidedLabel* errorLabel() const { return errorLabel_; }
    MIcon* prefixIcon() const { return prefixIcon_; }
    ElidedLabel* countryLabel() const { return countryLabel_; }
    // The built-in suffix (a text, icon or message icon) or the caller's, none when absent.
    QWidget* suffix() const { return suffix_; }
    FormFieldState* fieldState() const { return field_; }
    TextEditingController* controller() const { return controller_; }
    bool ownsController() const { return owned_ != nullptr; }

    QString shownError() const;
    bool isErrorState() const;
    // The formatters in force (the caller's, or those made from digitsOnly and maxLength).
    const InputFormatters& formatters() const { return formatters_; }

private:
    void takeController(TextEditingController* controller);
    void onControllerChanged();
    void onEdited(const QString& text);
    void rebuild();
    void refreshState();

    MAccountInputVariantConfig variant_;
    MAccountInputProps props_;
    QVariantMap theme_;
    MAccountInputLive live_;
    MAccountInputLook look_;
    InputFormatters formatters_;

    QPointer<TextEditingController> controller_;
    TextEditingController* owned_ = nullptr;
    FormFieldState* field_;
    LineEditBinding* binding_ = nullptr;
    QString lastAccepted_;

    MAccountInputBox* box_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QLineEdit* edit_ = nullptr;
    ElidedLabel* placeholder_ = nullptr;
    ElidedLabel* errorLabel_ = nullptr;
    QWidget* errorGap_ = nullptr;
    MIcon* prefixIcon_ = nullptr;
    ElidedLabel* countryLabel_ = nullptr;
    QPointer<QWidget> suffix_;
    QList<QPointer<QWidget>> built_;
};

}  // namespace vexa
