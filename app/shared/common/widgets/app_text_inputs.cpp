/*
 * Builds single-line text, password, phone and code inputs on top of one design-system account
 * input. Free functions turn a parameter struct into a variant (size and colours) and a property
 * map (behaviour and error text), while live() carries the parts that are not plain data:
 * controller, widgets, formatters and callbacks. In the text input a form field state holds the
 * value, and edits from the input or the controller pass through didChange to keep the two equal.
 * Phone and code inputs are that same text input with fixed parameters. The password input has no
 * field state and hands its validator straight to the inner input.
 */
#include "shared/common/widgets/app_text_inputs.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_assets.h"

#include "vexa_components/components/m_account_input/m_account_input.h"
#include "vexa_export/components/m_account_input/m_account_input_vexa.h"
#include "vexa_export/components/m_account_input/variants.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/deps.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace doro {
namespace {

// Wraps the strings one by one, in order, because the property map holds its list as a
// QVariantList.
QVariantList listOf(const QStringList& texts) {
    QVariantList out;
    for (const QString& t : texts) out.append(t);
    return out;
}

// The eye's 24 by 24 tap box; a press anywhere in it toggles.
class EyeBox : public QWidget {
public:
    EyeBox(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setAccessibleDescription(QStringLiteral("button"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that took the press, so the position can lie outside
        // the box; such a drag-off does not toggle. Testing onTap_ matters because calling an
        // empty std::function throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

}  // namespace

// Starts from the default account input and overwrites single keys, so whatever the parameters
// leave unset keeps the base value. With useVexaDefaults the base padding, suffix spacing and
// placeholder colour stay, and a given horizontalPadding is ignored.
vexa::VariantConfig appTextInputVariant(const AppVexaTextInputParams& p) {
    const vexa::VariantConfig base =
        vexa::account_input_variants::getVexaVariant(QStringLiteral("default-account-input"));
    QVariantMap layout = base.layout();
    layout.insert(QStringLiteral("height"), p.height);
    if (p.prefixTextGap) layout.insert(QStringLiteral("prefixTextGap"), *p.prefixTextGap);
    if (!p.useVexaDefaults) {
        layout.insert(QStringLiteral("horizontalPadding"), p.horizontalPadding.value_or(12));
        layout.insert(QStringLiteral("suffixGap"), 0);
        layout.insert(QStringLiteral("suffixPaddingInline"), 0);
    }
    QVariantMap appearance = base.appearance();
    if (p.fillColor) appearance.insert(QStringLiteral("fillColor"), colorToHex(*p.fillColor));
    if (p.borderColor) appearance.insert(QStringLiteral("borderColor"), colorToHex(*p.borderColor));
    // An explicit width wins; a border colour without one gets 1.0. For example, a colour with
    // width 2 gives 2, a colour alone gives 1.0, and neither leaves the base width.
    if (p.borderWidth) appearance.insert(QStringLiteral("borderWidth"), *p.borderWidth);
    else if (p.borderColor) appearance.insert(QStringLiteral("borderWidth"), 1.0);
    if (!p.useVexaDefaults)
        appearance.insert(QStringLiteral("placeholderColor"), colorToHex(vexa::VexaTheme::colorFg().disabled()));
    return base.copyWith(layout, appearance);
}

// The error comes in as an argument because it lives in the field state, not in the parameters.
// hasError is derived from it, so the two cannot disagree. Optional keys are left out when unset
// rather than stored as null.
QVariantMap appTextInputProps(const AppVexaTextInputParams& p, const QString& errorText) {
    QVariantMap props{{QStringLiteral("hintText"), p.hintText},
                      {QStringLiteral("keyboardType"), p.keyboardType},
                      {QStringLiteral("obscureText"), false},
                      {QStringLiteral("showPrefixIcon"), false},
                      {QStringLiteral("suffixType"), QStringLiteral("none")},
                      {QStringLiteral("errorText"), errorText},
                      {QStringLiteral("hasError"), !errorText.isEmpty()},
                      {QStringLiteral("errorMaxLines"), 3},
                      {QStringLiteral("digitsOnly"), p.digitsOnly}};
    if (p.errorSemanticIdentifier) props.insert(QStringLiteral("errorSemanticIdentifier"), *p.errorSemanticIdentifier);
    if (p.maxLength) props.insert(QStringLiteral("maxLength"), *p.maxLength);
    if (!p.autofillHints.isEmpty()) props.insert(QStringLiteral("autofillHints"), listOf(p.autofillHints));
    return props;
}

AppVexaTextInput::AppVexaTextInput(AppVexaTextInputParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), field_(new vexa::FormFieldState(this)) {
    setObjectName(QStringLiteral("app.text.input"));
    field_->setValidator(params_.validator);
    field_->setAutovalidateMode(params_.autovalidateMode);
    controller_ = params_.controller;
    initial_ = controller_ ? controller_->text() : QString();
    // The value is set before changed is connected to refresh, since refresh uses input_, which
    // does not exist yet at this point.
    field_->setValue(initial_);
    if (params_.form) params_.form->add(field_);
    listenTo(controller_);
    connect(field_, &vexa::FormFieldState::changed, this, &AppVexaTextInput::refresh);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Must come before makeInput, which reads shownError_ for its properties. It is also the
    // baseline that refresh compares against.
    shownError_ = field_->errorText();
    input_ = makeInput();
    layout->addWidget(input_);
}

AppVexaTextInput::~AppVexaTextInput() {
    QObject::disconnect(controllerConnection_);
    // field_ is a child of this widget and is deleted later, by the base destructor, so it is
    // still valid while the form drops it.
    if (params_.form) params_.form->remove(field_);
}

// The validator is not passed on here, because field_ does the validating. Called again for every
// update, so it picks up the current controller.
vexa::MAccountInputLive AppVexaTextInput::live() {
    vexa::MAccountInputLive out;
    out.controller = controller_;
    out.prefixWidget = params_.prefixWidget;
    out.suffixWidget = params_.suffixWidget;
    out.inputFormatters = params_.inputFormatters;
    QPointer<AppVexaTextInput> self = this;
    out.onChanged = [self](const QString& text) {
        if (!self) return;
        self->didChange(text);
        // self is tested a second time because didChange can run connected handlers, and one of
        // them may delete this widget. The caller's onChanged runs last, when field and controller
        // already hold the new text.
        if (self && self->params_.onChanged) self->params_.onChanged(text);
    };
    return out;
}

// The variant is applied here alone; later updates send properties and live parts, so size and
// colours stay as they were at construction.
vexa::MAccountInputVexa* AppVexaTextInput::makeInput() {
    return new vexa::MAccountInputVexa(appTextInputVariant(params_), appTextInputProps(params_, shownError_), live(),
                                       this);
}

void AppVexaTextInput::listenTo(vexa::TextEditingController* controller) {
    // Dropping the former connection first keeps a replaced controller from writing into the
    // field. A null controller leaves nothing connected.
    QObject::disconnect(controllerConnection_);
    if (controller)
        controllerConnection_ =
            connect(controller, &vexa::TextEditingController::changed, this, &AppVexaTextInput::onControllerChanged);
}

void AppVexaTextInput::onControllerChanged() {
    // The comparison ends the loop: when didChange itself sets the controller's text, field and
    // controller already match and nothing more happens.
    if (controller_ && controller_->text() != field_->value()) didChange(controller_->text());
}

void AppVexaTextInput::didChange(const QString& text) {
    // The field takes the text before the controller does, so the controller's change signal finds
    // them equal in onControllerChanged. The other order would send the same text through
    // didChange twice.
    field_->didChange(text);
    if (controller_ && controller_->text() != text) controller_->setText(text);
}

bool AppVexaTextInput::validate() { return field_->validate(); }

// Goes back to the text the first controller held at construction, or to empty text without one;
// setController does not alter initial_. Setting the controller may pass through didChange and so
// touch the error, which is why resetError comes last.
void AppVexaTextInput::reset() {
    if (controller_) controller_->setText(initial_);
    field_->setValue(initial_);
    field_->resetError();
}

void AppVexaTextInput::setController(vexa::TextEditingController* controller) {
    if (controller == controller_) return;
    controller_ = controller;
    listenTo(controller);
    params_.controller = controller;
    if (controller && controller->text() != field_->value()) {
        // Swapping controllers is not a user edit, so the field's signals are held back while it
        // adopts the new text. A null controller leaves the field's value as it is.
        const QSignalBlocker quiet(field_);
        field_->setValue(controller->text());
    }
    input_->update(appTextInputProps(params_, shownError_), live());
}

void AppVexaTextInput::refresh() {
    const QString error = field_->errorText();
    // Keystrokes that leave the error text unchanged stop here, so the inner input is updated just
    // when an error appears, changes or goes away.
    if (error == shownError_) return;
    shownError_ = error;
    input_->update(appTextInputProps(params_, shownError_), live());
}

// Password ------------------------------------------------------------------------------------

vexa::VariantConfig appPasswordInputVariant(const AppVexaPasswordInputParams& p) {
    const vexa::VariantConfig base =
        vexa::account_input_variants::getVexaVariant(QStringLiteral("default-account-input"));
    QVariantMap layout = base.layout();
    layout.insert(QStringLiteral("height"), p.height);
    if (!p.useVexaDefaults) {
        layout.insert(QStringLiteral("horizontalPadding"), 12.0);
        layout.insert(QStringLiteral("suffixGap"), 0);
        layout.insert(QStringLiteral("suffixPaddingInline"), 0);
    }
    QVariantMap appearance = base.appearance();
    if (p.fillColor) appearance.insert(QStringLiteral("fillColor"), colorToHex(*p.fillColor));
    if (p.borderColor) appearance.insert(QStringLiteral("borderColor"), colorToHex(*p.borderColor));
    // Unlike the text input, a border colour alone does not bring a width of 1.0; the base width
    // stays.
    if (p.borderWidth) appearance.insert(QStringLiteral("borderWidth"), *p.borderWidth);
    if (!p.useVexaDefaults)
        appearance.insert(QStringLiteral("placeholderColor"), colorToHex(vexa::VexaTheme::colorFg().disabled()));
    return base.copyWith(layout, appearance);
}

QVariantMap appPasswordInputProps(const AppVexaPasswordInputParams& p) {
    QVariantMap props{{QStringLiteral("hintText"), p.hintText},
                      {QStringLiteral("obscureText"), p.obscureText},
                      {QStringLiteral("keyboardType"), QStringLiteral("visiblePassword")},
                      {QStringLiteral("showPrefixIcon"), false},
                      {QStringLiteral("filled"), p.fillColor.has_value()},
                      {QStringLiteral("errorMaxLines"), 3}};
    if (p.errorSemanticIdentifier) props.insert(QStringLiteral("errorSemanticIdentifier"), *p.errorSemanticIdentifier);
    return props;
}

AppVexaPasswordInput::AppVexaPasswordInput(AppVexaPasswordInputParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("app.password.input"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The eye must exist before live() is called, because live() hands it over as the suffix.
    // Later updates pass this same widget again.
    eye_ = makeEye();
    input_ =
        new vexa::MAccountInputVexa(appPasswordInputVariant(params_), appPasswordInputProps(params_), live(), this);
    layout->addWidget(input_);
}

vexa::MAccountInputLive AppVexaPasswordInput::live() const {
    vexa::MAccountInputLive out;
    out.controller = params_.controller;
    out.suffixWidget = eye_;
    out.inputFormatters = params_.inputFormatters;
    out.validator = params_.validator;
    out.autovalidateMode = params_.autovalidateMode;
    out.onChanged = params_.onChanged;
    return out;
}

QWidget* AppVexaPasswordInput::makeEye() {
    QPointer<AppVexaPasswordInput> self = this;
    auto* box = new EyeBox(
        [self]() {
            // A tap just reports to the owner. The text stays hidden or shown until setObscureText
            // is called.
            if (self && self->params_.onToggleObscure) self->params_.onToggleObscure();
        },
        this);
    if (!params_.toggleSemanticIdentifier.isEmpty()) box->setObjectName(params_.toggleSemanticIdentifier);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the 10 pixels left beside the 14-pixel icon in the 24-pixel box, so the
    // icon sits at the right edge.
    row->addStretch(1);
    auto* icon =
        new CommonIconAsset(params_.obscureText ? QStringLiteral("not_display.png") : QStringLiteral("display_pwd.png"),
                            14, 14, QColor::fromRgba(0x40000000), box);
    icon->setObjectName(QStringLiteral("app.password.eye.icon"));
    // Lets presses on the icon fall through to the box, so the whole 24 by 24 area answers.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    return box;
}

void AppVexaPasswordInput::setObscureText(bool obscure) {
    if (obscure == params_.obscureText) return;
    // Stored before the update below, since appPasswordInputProps reads the flag from params_. The
    // icon is swapped in place, which keeps the eye widget and its object name.
    params_.obscureText = obscure;
    if (auto* icon = eye_->findChild<CommonIconAsset*>(QStringLiteral("app.password.eye.icon"))) {
        icon->setFile(obscure ? QStringLiteral("not_display.png") : QStringLiteral("display_pwd.png"));
    }
    input_->update(appPasswordInputProps(params_), live());
}

// Phone and code ------------------------------------------------------------------------------

AppVexaTextInputParams appPhoneInputParams(const AppVexaPhoneInputParams& p) {
    AppVexaTextInputParams t;
    t.controller = p.controller;
    t.hintText = p.hintText;
    t.height = p.height;
    t.validator = p.validator;
    t.autovalidateMode = vexa::AutovalidateMode::Disabled;
    t.onChanged = p.onChanged;
    t.keyboardType = QStringLiteral("phone");
    t.maxLength = 20;
    t.digitsOnly = true;
    // Takes effect just when useVexaDefaults is false; the prefix gap of 8 applies either way.
    t.horizontalPadding = 12;
    t.prefixTextGap = 8;
    t.fillColor = p.fillColor;
    t.borderColor = p.borderColor;
    t.borderWidth = p.borderWidth;
    t.useVexaDefaults = p.useVexaDefaults;
    t.errorSemanticIdentifier = p.errorSemanticIdentifier;
    t.form = p.form;
    // A given prefix wins over the picker. Otherwise a registered factory makes a new picker on
    // each call, and with no factory the input has no prefix.
    if (p.prefix) {
        t.prefixWidget = p.prefix;
    } else if (auto* factory = kit::Deps::instance().tryFind<CountryCodePickerFactory>()) {
        CountryCodePickerParams picker;
        picker.key = p.pickerKey;
        picker.countryCodes = p.countryCodes;
        picker.selectedCountryCode = p.selectedCountryCode;
        picker.onCountryChanged = p.onCountryChanged;
        picker.onCountrySelected = p.onCountrySelected;
        picker.semanticIdentifier = p.pickerSemanticIdentifier;
        t.prefixWidget = factory->createPicker(picker);
    }
    return t;
}

AppVexaPhoneInput::AppVexaPhoneInput(const AppVexaPhoneInputParams& params, QWidget* parent)
    : AppVexaTextInput(appPhoneInputParams(params), parent) {
    setObjectName(QStringLiteral("app.phone.input"));
}

AppVexaTextInputParams commonCodeInputParams(const CommonCodeInputParams& p) {
    AppVexaTextInputParams t;
    t.controller = p.controller;
    t.hintText = kit::tr(QStringLiteral("code"));
    t.height = 44;
    t.validator = p.validator;
    t.onChanged = p.onChanged;
    t.keyboardType = QStringLiteral("number");
    t.maxLength = 6;
    t.autofillHints = {QStringLiteral("oneTimeCode")};
    t.suffixWidget = p.suffix;
    // Keeps the base padding, suffix spacing and placeholder colour, so of the layout just the
    // height of 44 is replaced.
    t.useVexaDefaults = true;
    t.form = p.form;
    return t;
}

CommonCodeInput::CommonCodeInput(const CommonCodeInputParams& params, QWidget* parent)
    : AppVexaTextInput(commonCodeInputParams(params), parent) {
    // Runs after the base constructor and so replaces the name "app.text.input" set there.
    setObjectName(QStringLiteral("common.code.input"));
}

}  // namespace doro
