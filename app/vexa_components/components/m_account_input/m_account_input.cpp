/*
 * Builds a single-line account field: a painted box holds the optional prefix, country code, edit
 * and suffix, with an error label below. The constructor resolves the look, creates the lasting
 * widgets, takes a controller and calls rebuild(), which updateConfiguration() runs again for new
 * props. An edit goes from the binding through onEdited() to the form field and then the caller's
 * callback, while a change on the controller goes through onControllerChanged() to the form field
 * alone. Both paths call refreshState(), which derives the placeholder, border and error display
 * from the current state.
 */
#include "vexa_components/components/m_account_input/m_account_input.h"

#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/values.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace vexa {

namespace {

// A built-in suffix: the arrow cursor over it and a tap area that takes the tap without acting.
class SuffixAction : public QWidget {
public:
    SuffixAction(QWidget* child, QWidget* parent) : QWidget(parent) {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(child);
        setCursor(Qt::ArrowCursor);
    }

protected:
    // Accepting the press stops it from travelling up to MAccountInputBox, which would focus the
    // field.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

QWidget* fixedGap(double w, QWidget* parent, const QString& name = {}) {
    auto* gap = new QWidget(parent);
    // Rounds to whole pixels and treats a negative width as zero: 7.5 becomes 8, -3 becomes 0.
    gap->setFixedSize(int(std::lround(std::max(0.0, w))), 1);
    if (!name.isEmpty()) gap->setObjectName(name);
    return gap;
}

MIcon* makeIcon(const QString& name, double size, const QString& fill, const QVariantMap& theme, QWidget* parent) {
    MIconOptions o;
    o.icon = name;
    o.width = size;
    o.height = size;
    o.fill = fill;
    return new MIcon(MIcon::defaultVariant(), o, theme, parent);
}

}  // namespace

MAccountInputBox::MAccountInputBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("m-account-input-box"));
}

// An empty border means no outline at all, whatever the width.
void MAccountInputBox::setLook(const QColor& fill, double radius, std::optional<QColor> border, double borderWidth) {
    fill_ = fill;
    radius_ = radius;
    border_ = border;
    borderWidth_ = borderWidth;
    update();
}

// The target is held through a QPointer, so a press after the target's deletion does nothing.
void MAccountInputBox::setFocusTarget(QWidget* target, bool enabled) {
    focusTarget_ = target;
    focusEnabled_ = enabled;
}

void MAccountInputBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the path moves in by half the width to keep the outline
    // inside the widget: a width of 1 gives an inset of 0.5.
    const double inset = border_ ? borderWidth_ / 2 : 0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(r, radius_, radius_);
    p.fillPath(path, fill_);
    if (border_) p.strokePath(path, QPen(*border_, borderWidth_));
}

void MAccountInputBox::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (focusEnabled_ && focusTarget_) focusTarget_->setFocus(Qt::MouseFocusReason);
}

MAccountInput::MAccountInput(MAccountInputVariantConfig variant, MAccountInputProps props, QVariantMap theme,
                             MAccountInputLive live, QWidget* parent)
    : QWidget(parent),
      variant_(std::move(variant)),
      props_(std::move(props)),
      theme_(std::move(theme)),
      live_(std::move(live)),
      field_(new FormFieldState(this)) {
    setObjectName(QStringLiteral("m-account-input"));
    // The lookups below fall back to the given default when the variant or theme yields no value.
    // They run only here, so updateConfiguration() keeps these sizes and colours; opacity alone is
    // worked out again in rebuild().
    const ThemeResolver r(theme_);
    auto lay = [&](const char* k) { return variant_.layout().value(QString::fromLatin1(k)); };
    auto app = [&](const char* k) { return variant_.appearance().value(QString::fromLatin1(k)); };
    auto dim = [&](const char* k, double d) { return r.resolveDimension(lay(k)).value_or(d); };
    auto weight = [&](const char* k, int d) {
        const auto w = r.resolveDimension(lay(k));
        return w ? accountInputFontWeight(*w) : d;
    };
    auto color = [&](const char* k, QColor d) { return r.resolveColor(app(k)).value_or(d); };
    MAccountInputLook& L = look_;
    L.height = dim("height", 40);
    L.prefixIconSize = dim("prefixIconSize", 18);
    L.prefixTextSize = dim("prefixTextSize", 14);
    L.textSize = dim("textSize", 14);
    L.placeholderSize = dim("placeholderSize", 14);
    L.rightTextSize = dim("rightTextSize", 14);
    L.prefixTextWeight = weight("prefixTextWeight", 600);
    L.textWeight = weight("textWeight", 400);
    L.placeholderWeight = weight("placeholderWeight", 400);
    L.rightTextWeight = weight("rightTextWeight", 400);
    L.prefixIconGap = dim("prefixIconGap", 8);
    L.prefixTextGap = dim("prefixTextGap", 8);
    L.suffixGap = dim("suffixGap", 8);
    L.suffixPaddingInline = dim("suffixPaddingInline", 0);
    L.horizontalPadding = dim("horizontalPadding", 16);
    L.borderRadius = dim("borderRadius", 6);
    L.borderWidth = r.resolveDimension(app("borderWidth")).value_or(1);
    L.fillColor = color("fillColor", QColor(0xF5, 0xF7, 0xFA));
    L.borderColor = color("borderColor", QColor(0xC0, 0xC4, 0xCC));
    L.errorColor = color("errorColor", QColor(0xF5, 0x6C, 0x6C));
    const auto text = r.resolveColor(app("textColor"));
    L.textColor = text.value_or(QColor(0x30, 0x31, 0x33));
    L.placeholderColor = color("placeholderColor", QColor(0x8C, 0x8C, 0x8C));
    // Falls back first to the variant's text colour, then to the fixed dark default.
    L.cursorColor = r.resolveColor(app("cursorColor")).value_or(text.value_or(QColor(0x30, 0x31, 0x33)));
    // This and the next line use colours resolved just above as their fallbacks, so they must stay
    // after placeholderColor and textColor.
    L.iconColor = color("iconColor", L.placeholderColor);
    L.prefixTextColor = color("prefixTextColor", L.textColor);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    box_ = new MAccountInputBox(this);
    column->addWidget(box_);
    // The gap is a widget of its own so that refreshState() can hide it with the label, leaving no
    // empty space under the box when there is no error.
    errorGap_ = new QWidget(this);
    errorGap_->setFixedHeight(4);
    column->addWidget(errorGap_);
    errorLabel_ = new ElidedLabel(QString(), this);
    errorLabel_->setObjectName(QStringLiteral("m-account-input-error"));
    column->addWidget(errorLabel_);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("m-account-input-editable-hit-area"));
    edit_->setFrame(false);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setContextMenuPolicy(Qt::DefaultContextMenu);
    placeholder_ = new ElidedLabel(QString(), this);
    placeholder_->setObjectName(QStringLiteral("m-account-input-placeholder"));
    // The placeholder lies in front of the edit, so clicks must pass through it to reach the text
    // field.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);

    binding_ = new LineEditBinding(edit_, nullptr, this);
    connect(binding_, &LineEditBinding::edited, this, &MAccountInput::onEdited);
    // refreshState() touches the box, the placeholder and the error widgets, so all of them are
    // created before this connection and before the field's setters run.
    connect(field_, &FormFieldState::changed, this, &MAccountInput::refreshState);

    field_->setValidator(live_.validator);
    field_->setAutovalidateMode(live_.autovalidateMode);
    // Needs binding_ and field_ in place. rebuild() follows because it ends in refreshState(),
    // which reads the controller's text.
    takeController(live_.controller);
    rebuild();
}

MAccountInput::~MAccountInput() {
    // A caller's controller can outlive this widget, and QObject would drop the connection only
    // after this class's members are gone. If the controller was destroyed first, the QPointer is
    // null and there is nothing to disconnect.
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
}

// Switches to the caller's controller, or to an owned one when given null. The old controller is
// disconnected first so that its later changes no longer reach this widget.
void MAccountInput::takeController(TextEditingController* controller) {
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    if (owned_) {
        // Deferred deletion keeps the old controller alive until control returns to the event
        // loop, in case this runs inside one of its own signals.
        owned_->deleteLater();
        owned_ = nullptr;
    }
    if (controller) {
        controller_ = controller;
    } else {
        // Only an owned controller starts from props_.value; with a caller's controller the text
        // comes from that controller.
        owned_ = new TextEditingController(props_.value, this);
        controller_ = owned_;
    }
    connect(controller_, &TextEditingController::changed, this, &MAccountInput::onControllerChanged);
    binding_->setController(controller_);
    field_->setValue(controller_->text());
}

void MAccountInput::onControllerChanged() {
    // A change from outside: the form value follows, nothing is reported.
    if (controller_ && controller_->text() != field_->value()) field_->setValue(controller_->text());
    // Runs even when the form value already matches, because the placeholder's visibility depends
    // on the controller's text.
    refreshState();
}

void MAccountInput::onEdited(const QString& text) {
    field_->didChange(text);
    refreshState();
    // The callback comes last, after the form field has been told of the text and the display has
    // been refreshed.
    if (live_.onChanged) live_.onChanged(text);
}

void MAccountInput::updateConfiguration(MAccountInputProps props, MAccountInputLive live) {
    // The old value and the old controller pointer must be compared or copied before props_ and
    // live_ are overwritten.
    const QString previousValue = props_.value;
    const bool newController = live.controller != live_.controller;
    props_ = std::move(props);
    live_ = std::move(live);
    field_->setValidator(live_.validator);
    field_->setAutovalidateMode(live_.autovalidateMode);
    // Runs after props_ is replaced, so a newly owned controller starts with the new value.
    // Passing null again is no change and keeps the owned controller with its typed text.
    if (newController) takeController(live_.controller);
    // Typed text survives an update that repeats the old value. If the value was "a" and the user
    // typed "ab", another "a" leaves "ab" alone, while "abc" replaces it.
    if (owned_ && props_.value != previousValue && props_.value != owned_->text()) {
        owned_->setText(props_.value);
        field_->didChange(props_.value);
    }
    rebuild();
}

// The form field's own error takes precedence over the error text from the props.
QString MAccountInput::shownError() const { return field_->hasError() ? field_->errorText() : props_.errorText; }

// props_.hasError without any text colours the border but leaves the error label hidden.
bool MAccountInput::isErrorState() const { return props_.hasError || !shownError().isEmpty(); }

void MAccountInput::rebuild() {
    const MAccountInputLook& L = look_;
    // Keep the caller's elements and the field; everything else is made again.
    for (const auto& w : built_)
        if (w) {
            // deleteLater() leaves the widget alive for a while, so it is hidden at once to keep
            // it from showing beside its replacement.
            w->hide();
            w->deleteLater();
        }
    built_.clear();
    // A widget can have only one layout, so the old one must go before the new row is installed on
    // box_. Deleting a layout leaves its widgets alone.
    if (row_) delete row_;
    // These sit inside the old centre widget, which is now due for deletion; moving them out keeps
    // them, and the typed text, from being destroyed with it. The caller's suffix sits inside the
    // old padding widget and is moved for the same reason.
    for (QWidget* keep : {static_cast<QWidget*>(edit_), static_cast<QWidget*>(placeholder_)}) keep->setParent(this);
    if (live_.prefixWidget) live_.prefixWidget->setParent(this);
    if (live_.suffixWidget) live_.suffixWidget->setParent(this);
    // These point at widgets just scheduled for deletion, so the accessors must return null unless
    // the part is made again below.
    prefixIcon_ = nullptr;
    countryLabel_ = nullptr;
    suffix_ = nullptr;

    row_ = new QHBoxLayout(box_);
    const int pad = int(std::lround(L.horizontalPadding));
    row_->setContentsMargins(pad, 0, pad, 0);
    row_->setSpacing(0);
    // Records the widget in built_ so that the next rebuild removes it. The caller's prefix goes
    // straight into the row instead, which keeps it from being deleted here.
    auto add = [&](QWidget* w) {
        built_.append(w);
        row_->addWidget(w, 0, Qt::AlignVCenter);
    };
    // The unresolved appearance value, passed to icons together with theme_. Icons that get the
    // already resolved L.iconColor are given an empty theme.
    const QString iconFill = textOf(variant_.appearance().value(QStringLiteral("iconColor")));

    // Prefix.
    if (live_.prefixWidget) {
        row_->addWidget(live_.prefixWidget, 0, Qt::AlignVCenter);
        // Changing a widget's parent hides it, so it has to be shown again.
        live_.prefixWidget->show();
        add(fixedGap(L.prefixTextGap, box_));
    } else if (props_.showPrefixIcon) {
        QString name = props_.prefixIcon;
        // An explicit icon name wins; otherwise "email" gets the email icon and every other
        // account type gets the phone icon.
        if (name.isEmpty())
            name = props_.accountType == QLatin1String("email") ? QStringLiteral("email") : QStringLiteral("phone");
        prefixIcon_ = makeIcon(name, L.prefixIconSize, iconFill, theme_, box_);
        prefixIcon_->setObjectName(QStringLiteral("m-account-input-prefix-icon"));
        add(prefixIcon_);
        // Prefix text appears only beside the built-in icon: a caller's prefix widget or
        // showPrefixIcon being off leaves it out.
        if (!props_.prefixText.isEmpty()) {
            add(fixedGap(L.prefixIconGap, box_));
            auto* label = new ElidedLabel(props_.prefixText, box_);
            label->setObjectName(QStringLiteral("m-account-input-prefix-text"));
            label->setColor(L.prefixTextColor);
            label->setFontSpec(L.prefixTextSize, L.prefixTextWeight);
            add(label);
        }
        add(fixedGap(L.prefixTextGap, box_));
    }
    if (props_.isPhone) {
        auto* code = new QWidget(box_);
        auto* h = new QHBoxLayout(code);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        countryLabel_ =
            new ElidedLabel(accountInputCountryLabel(props_.selectedCountryCode, props_.countryCodes), code);
        countryLabel_->setObjectName(QStringLiteral("m-account-input-country-code"));
        countryLabel_->setColor(L.textColor);
        countryLabel_->setFontSpec(14, 400);
        // Holds the label at its full natural width so that a narrow row shrinks the text field
        // and not the country code.
        countryLabel_->setMinimumWidth(countryLabel_->sizeHint().width());
        h->addWidget(countryLabel_);
        h->addWidget(makeIcon(QStringLiteral("down"), 16, L.iconColor.name(), {}, code));
        code->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        add(code);
    }

    // Centre: the placeholder under the field.
    auto* centre = new QWidget(box_);
    centre->setObjectName(QStringLiteral("m-account-input-centre"));
    auto* stack = new QStackedLayout(centre);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 1, 0, 0);
    placeholder_->setParent(centre);
    edit_->setParent(centre);
    stack->addWidget(edit_);
    stack->addWidget(placeholder_);
    // The edit was added first and is the stack's current page, which would put it in front, so
    // the placeholder is raised explicitly.
    placeholder_->raise();
    // Recorded by hand because add() gives no stretch and centres vertically, while this widget
    // must take all the spare width and the full height.
    built_.append(centre);
    row_->addWidget(centre, 1);

    // Suffix.
    QWidget* suffix = nullptr;
    // The caller's widget wins over the built-in kinds. The code icon is used only for suffixType
    // "text" with an empty rightText during a code login. If no case applies, the gap and padding
    // are left out too.
    if (live_.suffixWidget) {
        suffix = live_.suffixWidget;
        suffix->show();
    } else if (props_.suffixType == QLatin1String("icon") && !props_.rightIcon.isEmpty()) {
        suffix = new SuffixAction(makeIcon(props_.rightIcon, L.prefixIconSize, iconFill, theme_, nullptr), box_);
    } else if (props_.suffixType == QLatin1String("text") && !props_.rightText.isEmpty()) {
        auto* label = new ElidedLabel(props_.rightText, nullptr);
        label->setColor(L.iconColor);
        label->setFontSpec(L.rightTextSize, L.rightTextWeight);
        // The label may not shrink below its natural width, up to a limit of 120: a hint of 80
        // gives a minimum of 80, while a hint of 200 gives 120 and can be elided down to that.
        label->setMinimumWidth(std::min(label->sizeHint().width(), 120));
        suffix = new SuffixAction(label, box_);
    } else if (props_.suffixType == QLatin1String("text") && props_.isCodeLogin) {
        suffix = makeIcon(QStringLiteral("code"), L.prefixIconSize, L.iconColor.name(), {}, box_);
    }
    if (suffix) {
        add(fixedGap(L.suffixGap, box_, QStringLiteral("m-account-input-suffix-gap")));
        auto* padding = new QWidget(box_);
        padding->setObjectName(QStringLiteral("m-account-input-suffix-padding"));
        auto* h = new QHBoxLayout(padding);
        const int inl = int(std::lround(L.suffixPaddingInline));
        h->setContentsMargins(inl, 0, inl, 0);
        h->addWidget(suffix);
        // The caller's suffix stays out of built_, so a rebuild does not delete it. A built-in one
        // may already be gone along with its padding, which the QPointer entries allow for.
        if (suffix != live_.suffixWidget) built_.append(suffix);
        add(padding);
        suffix_ = suffix;
    }

    box_->setFixedHeight(int(std::lround(L.height)));

    // The field itself.
    QFont f = edit_->font();
    // Qt needs a pixel size above zero, so a text size that rounds to 0 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(L.textSize))));
    f.setWeight(QFont::Weight(L.textWeight));
    edit_->setFont(f);
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Text, L.textColor);
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    QColor selection = palette().color(QPalette::Highlight);
    // Used only when the palette has no valid highlight; alpha 102 of 255 is 40 percent opacity.
    if (!selection.isValid()) selection = QColor(0x16, 0x77, 0xFF, 102);
    pal.setColor(QPalette::Highlight, selection);
    edit_->setPalette(pal);
    edit_->setAutoFillBackground(false);
    edit_->setTextMargins(0, 0, 0, 0);
    edit_->setStyleSheet(
        QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;lineedit-password-character:8226;}"));
    edit_->setEchoMode(props_.obscureText ? QLineEdit::Password : QLineEdit::Normal);
    edit_->setReadOnly(props_.disabled);
    edit_->setEnabled(!props_.disabled);
    edit_->setFocusPolicy(props_.disabled ? Qt::NoFocus : Qt::StrongFocus);
    // An unknown keyboard type leaves the hints empty. Obscured text adds its flags to the chosen
    // type, so "number" with obscureText asks for digits and also turns prediction off.
    Qt::InputMethodHints hints = Qt::ImhNone;
    if (props_.keyboardType == QLatin1String("email")) hints = Qt::ImhEmailCharactersOnly;
    else if (props_.keyboardType == QLatin1String("number")) hints = Qt::ImhDigitsOnly;
    else if (props_.keyboardType == QLatin1String("phone")) hints = Qt::ImhDialableCharactersOnly;
    else if (props_.keyboardType == QLatin1String("visiblePassword")) hints = Qt::ImhHiddenText;
    if (props_.obscureText) hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    edit_->setInputMethodHints(hints);

    // A list from the caller replaces the built-in formatters completely, even when it is empty,
    // so digitsOnly and maxLength then have no effect.
    if (live_.inputFormatters) {
        formatters_ = *live_.inputFormatters;
    } else {
        // Cleared first, since each rebuild would otherwise append the same formatters again.
        formatters_.clear();
        if (props_.digitsOnly) formatters_.append(std::make_shared<DigitsOnlyFormatter>());
        // A missing, zero or negative maxLength means no limit.
        if (props_.maxLength && *props_.maxLength > 0)
            formatters_.append(std::make_shared<LengthLimitingFormatter>(*props_.maxLength));
    }
    binding_->setFormatters(formatters_);

    placeholder_->setText(props_.hintText);
    // The placeholder is the field's only label.
    edit_->setAccessibleName(props_.hintText);
    placeholder_->setColor(L.placeholderColor);
    placeholder_->setFontSpec(L.placeholderSize, L.placeholderWeight);
    // Turning the focus target off as well keeps a press on the box from focusing a disabled
    // field.
    box_->setFocusTarget(edit_, !props_.disabled);

    errorLabel_->setColor(L.errorColor);
    errorLabel_->setFontSpec(12, 400);
    errorLabel_->setLineHeight(1.4);
    errorLabel_->setMaxLines(props_.errorMaxLines);
    if (props_.errorSemanticIdentifier) errorLabel_->setObjectName(*props_.errorSemanticIdentifier);

    if (props_.disabled) {
        const ThemeResolver r(theme_);
        look_.opacity =
            r.resolveDimension(variant_.appearance().value(QStringLiteral("disabledOpacity"))).value_or(0.5);
        // setGraphicsEffect() takes ownership and deletes the effect set before, so repeated
        // rebuilds do not pile up effects; passing null below removes it.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(look_.opacity);
        setGraphicsEffect(effect);
    } else {
        look_.opacity = 1;
        setGraphicsEffect(nullptr);
    }
    // Must come last: it applies the new props, hint and error text to the widgets configured
    // above.
    refreshState();
}

void MAccountInput::refreshState() {
    const MAccountInputLook& L = look_;
    // The hint shows only while the controller's text is empty, and an empty hint is not shown at
    // all.
    placeholder_->setVisible(controller_ && controller_->text().isEmpty() && !props_.hintText.isEmpty());
    // The test uses the normal border colour even in the error state, so borderless, a zero width
    // or a fully transparent borderColor also means no error outline.
    const bool drawBorder = !props_.borderless && L.borderWidth > 0 && L.borderColor.alpha() > 0;
    std::optional<QColor> border;
    if (drawBorder) border = isErrorState() ? L.errorColor : L.borderColor;
    box_->setLook(L.fillColor, L.borderRadius, border, L.borderWidth);
    const QString error = shownError();
    errorLabel_->setText(error);
    errorLabel_->setAccessibleName(error);
    errorLabel_->setVisible(!error.isEmpty());
    errorGap_->setVisible(!error.isEmpty());
}

}  // namespace vexa
