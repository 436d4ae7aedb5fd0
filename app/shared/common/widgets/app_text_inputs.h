#pragma once

#include "shared/common/i18n/country_code_entity.h"

#include "vexa_components/vexa/core/form_field_state.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_components/vexa/core/variant_config.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {
class MAccountInputVexa;
class FormScope;
struct MAccountInputLive;
}  // namespace vexa

namespace doro {

struct AppVexaTextInputParams {
    vexa::TextEditingController* controller = nullptr;  // the caller's; never disposed here
    QString hintText;
    double height = 44;
    vexa::FieldValidator validator;
    vexa::AutovalidateMode autovalidateMode = vexa::AutovalidateMode::Disabled;
    std::function<void(const QString&)> onChanged;
    QString keyboardType = QStringLiteral("text");
    std::optional<int> maxLength;
    bool digitsOnly = false;
    QStringList autofillHints;
    std::optional<vexa::InputFormatters> inputFormatters;
    QWidget* prefixWidget = nullptr;  // taken over by the field
    QWidget* suffixWidget = nullptr;  // taken over by the field
    std::optional<QColor> fillColor;
    std::optional<QColor> borderColor;
    std::optional<double> borderWidth;
    std::optional<double> horizontalPadding;
    std::optional<double> prefixTextGap;
    bool useVexaDefaults = false;
    std::optional<QString> errorSemanticIdentifier;
    // The enclosing form, whose validation reaches this field; optional.
    vexa::FormScope* form = nullptr;
};

// The variant and props the text field hands to the account input.
vexa::VariantConfig appTextInputVariant(const AppVexaTextInputParams& params);
QVariantMap appTextInputProps(const AppVexaTextInputParams& params, const QString& errorText);

// A form field over the design system's account input whose value is the controller's text: text
// set by code and text typed both become the value, and `reset` brings back the text the
// controller held when the field was made. Qt's line edit draws no frame of its own, so only the
// design system's box shows.
class AppVexaTextInput : public QWidget {
    Q_OBJECT
public:
    explicit AppVexaTextInput(AppVexaTextInputParams params, QWidget* parent = nullptr);
    ~AppVexaTextInput() override;

    QString value() const { return field_->value(); }
    QString errorText() const { return field_->errorText(); }
    bool hasError() const { return field_->hasError(); }
    const QString& initialValue() const { return initial_; }
    // A change of the value as if typed: validated as the mode says; the controller follows.
    void didChange(const QString& text);
    bool validate();
    // The controller and the value back to the initial text, the error cleared.
    void reset();
    // Moves over to another controller; a differing text becomes the value without a change.
    void setController(vexa::TextEditingController* controller);
    vexa::TextEditingController* controller() const { return controller_; }
    vexa::MAccountInputVexa* input() const { return input_; }
    vexa::FormFieldState* fieldState() const { return field_; }

private:
    void listenTo(vexa::TextEditingController* controller);
    void onControllerChanged();
    void refresh();
    vexa::MAccountInputVexa* makeInput();
    vexa::MAccountInputLive live();

    AppVexaTextInputParams params_;
    QPointer<vexa::TextEditingController> controller_;
    QMetaObject::Connection controllerConnection_;
    vexa::FormFieldState* field_;
    QString initial_;
    QString shownError_;
    vexa::MAccountInputVexa* input_ = nullptr;
};

struct AppVexaPasswordInputParams {
    QString hintText;
    vexa::TextEditingController* controller = nullptr;
    bool obscureText = true;
    std::function<void()> onToggleObscure;
    vexa::FieldValidator validator;
    vexa::AutovalidateMode autovalidateMode = vexa::AutovalidateMode::Disabled;
    std::optional<vexa::InputFormatters> inputFormatters;
    std::function<void(const QString&)> onChanged;
    QString toggleSemanticIdentifier;
    std::optional<QColor> fillColor;
    std::optional<QColor> borderColor;
    std::optional<double> borderWidth;
    double height = 44;
    bool useVexaDefaults = false;
    std::optional<QString> errorSemanticIdentifier;
};

vexa::VariantConfig appPasswordInputVariant(const AppVexaPasswordInputParams& params);
QVariantMap appPasswordInputProps(const AppVexaPasswordInputParams& params);

// A password field with an eye toggle; the caller owns the "hidden" flag and flips it in
// `onToggleObscure` (then calls setObscureText).
class AppVexaPasswordInput : public QWidget {
    Q_OBJECT
public:
    explicit AppVexaPasswordInput(AppVexaPasswordInputParams params, QWidget* parent = nullptr);
    void setObscureText(bool obscure);
    bool obscureText() const { return params_.obscureText; }
    vexa::MAccountInputVexa* input() const { return input_; }
    QWidget* eye() const { return eye_; }

private:
    QWidget* makeEye();
    vexa::MAccountInputLive live() const;

    AppVexaPasswordInputParams params_;
    vexa::MAccountInputVexa* input_ = nullptr;
    QWidget* eye_ = nullptr;
};

// What the phone field hands the country dial-code picker.
struct CountryCodePickerParams {
    QString key;
    // Empty: the picker offers every supported code.
    QList<CountryCodeEntity> countryCodes;
    std::optional<CountryCodeEntity> selectedCountryCode;
    // Called with the effective selection after the picker's first frame and after every change.
    std::function<void(const CountryCodeEntity&)> onCountryChanged;
    // Called only when the user picks an entry.
    std::function<void(const CountryCodeEntity&)> onCountrySelected;
    QString semanticIdentifier;
};

// Makes the country dial-code picker; registered in kit::Deps by the sign-in screens.
class CountryCodePickerFactory {
public:
    virtual ~CountryCodePickerFactory() = default;
    virtual QWidget* createPicker(const CountryCodePickerParams& params) = 0;
};

struct AppVexaPhoneInputParams {
    QString hintText;
    vexa::TextEditingController* controller = nullptr;
    vexa::FieldValidator validator;
    std::function<void(const QString&)> onChanged;
    QList<CountryCodeEntity> countryCodes;
    std::optional<CountryCodeEntity> selectedCountryCode;
    std::function<void(const CountryCodeEntity&)> onCountryChanged;
    std::function<void(const CountryCodeEntity&)> onCountrySelected;
    QString pickerKey;
    // Replaces the picker; taken over by the field.
    QWidget* prefix = nullptr;
    std::optional<QColor> fillColor;
    std::optional<QColor> borderColor;
    std::optional<double> borderWidth;
    double height = 44;
    bool useVexaDefaults = false;
    std::optional<QString> errorSemanticIdentifier;
    QString pickerSemanticIdentifier;
    vexa::FormScope* form = nullptr;
};

// The text field's settings for a phone number: at most 20 digits, the dial-code picker (from the
// registered factory; none registered: no prefix) or the caller's prefix before the text.
AppVexaTextInputParams appPhoneInputParams(const AppVexaPhoneInputParams& params);

class AppVexaPhoneInput : public AppVexaTextInput {
    Q_OBJECT
public:
    explicit AppVexaPhoneInput(const AppVexaPhoneInputParams& params, QWidget* parent = nullptr);
};

struct CommonCodeInputParams {
    vexa::TextEditingController* controller = nullptr;
    vexa::FieldValidator validator;
    QWidget* suffix = nullptr;  // e.g. the resend button; taken over by the field
    std::function<void(const QString&)> onChanged;
    vexa::FormScope* form = nullptr;
};

AppVexaTextInputParams commonCodeInputParams(const CommonCodeInputParams& params);

// A verification-code field of at most 6 characters. Qt reads the keyboard state from each key
// event, so no re-synchronisation on focus is needed.
class CommonCodeInput : public AppVexaTextInput {
    Q_OBJECT
public:
    explicit CommonCodeInput(const CommonCodeInputParams& params, QWidget* parent = nullptr);
};

}  // namespace doro
