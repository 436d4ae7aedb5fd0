/*
 * Lets the user name the account to recover, by e-mail, phone or user name. The tab bar, the input
 * and the submit button each sit in a slot, and when the controller reports a change the matching
 * rebuild function puts a fresh widget there. Typed text outlives a swapped field because the view
 * owns one text controller and hands it to each new input. A press validates the current field and
 * then spawns the controller's submit task.
 */
#include "shared/modules/forgot_password/forgot_password_views.h"

#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/utils/get_reg_exp.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/modules/forgot_password/common_forgot_password_controller.h"
#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/modules/forgot_password/forgot_password_view_parts.h"
#include "shared/services/error_manager/error_manager.h"
#include "vexa_components/components/m_account_input/m_account_input.h"
#include "vexa_components/components/m_tabs/m_tabs.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_account_input/m_account_input_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {

using namespace forgot_parts;

// ----- identifier -----

ForgotPasswordMainView::ForgotPasswordMainView(CommonForgotPasswordController& controller,
                                               const CommonForgotPasswordConfig& config,
                                               const kit::Translations* translations, QWidget* parent)
    : QWidget(parent),
      c_(controller),
      config_(config),
      translations_(translations),
      text_(new vexa::TextEditingController(controller.account, this)) {
    setObjectName(QStringLiteral("forgot.main"));
    setMaximumWidth(kMaxWidth);
    auto* v = column(this);
    QWidget* header = buildForgotHeaderBlock(kit::tr(QStringLiteral("retrievePassword")), config_.small() ? 20 : 24, {},
                                             {}, false, this);
    // The slot, not the tab bar itself, goes into the section block, so later tab rebuilds leave
    // the header and its spacing untouched.
    tabs_ = new ForgotSlot(this);
    v->addWidget(composeForgotHeaderAndSection(header, buildForgotSectionBlock(tabs_, {}, {}, this), this));
    v->addSpacing(16);
    fieldSlot_ = new ForgotSlot(this);
    v->addWidget(fieldSlot_);
    v->addSpacing(config_.small() ? 24 : 32);
    button_ = new ForgotSlot(this);
    v->addWidget(button_);
    v->addStretch(1);

    // The tab decides the active label, the kind of input and the button caption, so all three
    // slots are rebuilt.
    subs_ += c_.identifierTabIndex.listen([this](const int&) {
        rebuildTabs();
        rebuildField();
        rebuildButton();
    });
    subs_ += c_.submitting.listen([this](const bool&) { rebuildButton(); });
    // Country changes matter to the phone input alone. On another tab they are skipped, and the
    // phone field reads the current values when its tab is opened.
    subs_ += c_.countryCodesLoading.listen([this](const bool&) {
        if (c_.identifierType() == ForgotIdentifierType::phone) rebuildField();
    });
    subs_ += c_.selectedCountry.listen([this](const auto&) {
        if (c_.identifierType() == ForgotIdentifierType::phone) rebuildField();
    });
    rebuildTabs();
    rebuildField();
    rebuildButton();
}

// Builds a new bar from the controller's index, which stays the single record of the active tab.
void ForgotPasswordMainView::rebuildTabs() {
    QPointer<ForgotPasswordMainView> self(this);
    tabs_->set(tabBar(
        {kit::tr(QStringLiteral("email")), kit::tr(QStringLiteral("phone")), kit::tr(QStringLiteral("username"))},
        c_.identifierTabIndex(),
        {QStringLiteral("forgot.tab.email"), QStringLiteral("forgot.tab.phone"), QStringLiteral("forgot.tab.username")},
        QStringLiteral("forgot.tabs"),
        [self](int index) {
            if (!self) return;
            // The bar is replaced by the change: leave its handler first.
            QTimer::singleShot(0, self, [self, index] {
                // Choosing the active tab again must not wipe the input: with index 1 showing, a
                // click on tab 1 ends here.
                if (!self || index == self->c_.identifierTabIndex()) return;
                // Cleared before the index changes, because that change rebuilds the field on the
                // same text controller; an e-mail address would otherwise turn up in the phone
                // input.
                self->text_->clear();
                self->c_.changeIdentifierTab(index);
            });
        },
        tabs_));
}

// Returns the message to show, or nullopt when the value is acceptable. An error stored in the
// controller under "account" comes first, so even a well-formed value is refused until an edit
// clears that error.
std::optional<QString> ForgotPasswordMainView::validate(const QString& value) {
    const QString stored = c_.errors().getError(QStringLiteral("account"))();
    if (!stored.isEmpty()) return stored;
    const QString text = value.trimmed();
    switch (c_.identifierType()) {
        case ForgotIdentifierType::phone:
            if (text.isEmpty()) return kit::tr(QStringLiteral("enterPhoneNumber"));
            // The verdict depends on the controller's country as well as on the digits.
            if (!GetRegExp::isPhone(text, c_.isoCode)) return kit::tr(QStringLiteral("enterCorrectPhone"));
            return std::nullopt;
        case ForgotIdentifierType::email:
            if (text.isEmpty()) return kit::tr(QStringLiteral("enterEmail"));
            if (!GetRegExp::isEmail(text)) return kit::tr(QStringLiteral("enterCorrectEmail"));
            return std::nullopt;
        case ForgotIdentifierType::username:
            // Any non-blank name passes; three spaces trim to an empty string and are refused.
            if (text.isEmpty()) return kit::tr(QStringLiteral("enterUsername"));
            return std::nullopt;
    }
    return std::nullopt;
}

void ForgotPasswordMainView::rebuildField() {
    // The compact height needs a small layout that is not embedded: small alone gives 36, small
    // and embedded gives 44. The button follows the same rule, so the two match.
    const double height = config_.small() && !config_.embedded ? 36 : 44;
    // Each edit is mirrored untrimmed into the controller, from which the constructor seeds the
    // text when the view is built again. Clearing the stored error lets validate() judge the new
    // text itself.
    auto onChanged = [this](const QString& text) {
        c_.account = text;
        c_.errors().clearError(QStringLiteral("account"));
    };
    auto validator = [this](const QString& value) { return validate(value); };
    if (c_.identifierType() == ForgotIdentifierType::phone) {
        AppVexaPhoneInputParams p;
        p.hintText = kit::tr(QStringLiteral("phoneNumber"));
        p.controller = text_;
        p.validator = validator;
        p.onChanged = onChanged;
        p.height = height;
        p.countryCodes = c_.countryCodes();
        p.selectedCountryCode = c_.selectedCountry();
        p.onCountryChanged = [this](const CountryCodeEntity& e) { c_.syncCountryCode(e, false, false); };
        p.onCountrySelected = [this](const CountryCodeEntity& e) { c_.syncCountryCode(e, true); };
        // Without translations or a locale the picker key is an empty string.
        const auto locale = translations_ ? translations_->locale() : std::nullopt;
        p.pickerKey = locale ? kit::Translations::localeName(*locale) : QString();
        p.pickerSemanticIdentifier = QStringLiteral("forgot.country");
        // The spinner replaces the prefix only while there is nothing to pick from; a reload with
        // countries already present keeps the normal one.
        if (c_.countryCodesLoading() && c_.countryCodes.isEmpty()) {
            auto* slot = new QWidget;
            slot->setFixedWidth(48);
            auto* h = new QHBoxLayout(slot);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(new LoadingWidget(14, 0, slot), 0, Qt::AlignCenter);
            p.prefix = slot;
        }
        field_ = new AppVexaPhoneInput(p);
    } else {
        AppVexaTextInputParams p;
        p.controller = text_;
        p.hintText = kit::tr(c_.identifierType() == ForgotIdentifierType::email ? QStringLiteral("emailAddress")
                                                                                : QStringLiteral("usernameHint"));
        p.height = height;
        p.validator = validator;
        p.onChanged = onChanged;
        field_ = new AppVexaTextInput(p);
    }
    field_->setObjectName(QStringLiteral("forgot.identifier.input"));
    // field_ already points to the new input here, so press() does not validate the one being
    // discarded.
    fieldSlot_->set(field_);
}

void ForgotPasswordMainView::rebuildButton() {
    AppVexaButtonParams p;
    p.text = kit::tr(c_.identifierType() == ForgotIdentifierType::username ? QStringLiteral("nextStep")
                                                                           : QStringLiteral("getCode"));
    p.variant = QStringLiteral("toolbar-buttonSet-copy");
    p.height = config_.small() && !config_.embedded ? 36 : 44;
    // One flag drives both the spinner and the disabled state, so the button comes back when
    // submitting turns false.
    p.loading = c_.submitting();
    p.disabled = c_.submitting();
    p.semanticIdentifier = QStringLiteral("forgot.identifier.submit");
    p.onPressed = [this] { press(); };
    auto* b = new AppVexaButton(p);
    b->setObjectName(QStringLiteral("forgot.identifier.submit"));
    button_->set(b);
}

void ForgotPasswordMainView::press() {
    // The submitting check repeats the button's disabled state, so a press that still gets through
    // cannot start a second task.
    if (c_.submitting() || !field_ || !field_->validate()) return;
    // Trimmed just as in validate(), so the value sent is the value that was checked.
    auto task = c_.submitIdentifier(text_->text().trimmed());
    run(std::move(task), "forgotPassword.submitIdentifier");
}

}  // namespace doro
