#include "shared/modules/account_setting/common_account_setting_dialog.h"

#include "shared/base/external_url.h"
#include "shared/common/utils/get_reg_exp.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/models/user_model.h"
#include "shared/modules/more_settings/url_launcher_channel.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"

#include "vexa_components/vexa/core/form_field_state.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_code_input/m_code_input_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/translations.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The dialog's fields for each kind: phone or e-mail with a code and its send button, or the
// authenticator's QR picture and code cells.

namespace {

// The get-code text button: "getCode", the seconds left while counting, a spinner while sending.
class GetCodeButton : public QPushButton {
public:
    explicit GetCodeButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(28);
        spinner_ = new doro::CircularSpinner(14, 2, vexa::VexaTheme::colorBg().brand(), this);
        spinner_->hide();
    }
    void present(bool counting, int remaining, bool sending) {
        setEnabled(!counting && !sending);
        spinner_->setVisible(sending);
        QString text;
        if (!sending)
            text =
                counting && remaining <= 60 ? QStringLiteral("%1s").arg(remaining) : kit::tr(QStringLiteral("getCode"));
        setText(text);
        const QColor color = isEnabled() ? vexa::VexaTheme::colorBg().brand() : QColor(0x90, 0x93, 0x99);
        setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; font-size: 14px;"
                                     " padding: 0 4px; }")
                          .arg(color.name()));
        setMinimumWidth(sending ? 28 : 0);
        spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QPushButton::resizeEvent(e);
        spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    }

private:
    doro::CircularSpinner* spinner_;
};

// The QR picture; a long press (or any press held 500 ms) asks for the authenticator app.
class QrPicture : public QLabel {
public:
    QrPicture(std::function<void()> onLongPress, QWidget* parent)
        : QLabel(parent), onLongPress_(std::move(onLongPress)) {
        hold_.setSingleShot(true);
        hold_.setInterval(500);
        QObject::connect(&hold_, &QTimer::timeout, this, [this] {
            if (onLongPress_) onLongPress_();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) hold_.start();
    }
    void mouseReleaseEvent(QMouseEvent*) override { hold_.stop(); }

private:
    std::function<void()> onLongPress_;
    QTimer hold_;
};

// A rule's message as a validator's answer: none when the rule is met.
std::optional<QString> ruleError(const QString& message) {
    if (message.isEmpty()) return std::nullopt;
    return message;
}

QVBoxLayout* fieldColumn(QWidget* box) {
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    return column;
}

}  // namespace

QWidget* CommonAccountSettingDialog::buildPhone() {
    auto* box = new QWidget(this);
    QVBoxLayout* column = fieldColumn(box);
    doro::AppVexaPhoneInputParams phone;
    phone.hintText = kit::tr(QStringLiteral("phoneNumber"));
    phone.controller = phoneNumber_;
    phone.validator = [this](const QString& v) { return ruleError(phoneRule(v)); };
    phone.countryCodes = controller_->countryList();
    phone.selectedCountryCode = controller_->selectedCountry();
    phone.onCountryChanged = [this](const CountryCodeEntity& entry) {
        controller_->onCountryCodeChanged(entry);
        recomputeEnable();
    };
    phone.onCountrySelected = [this](const CountryCodeEntity& entry) {
        controller_->onCountrySelected(entry);
        recomputeEnable();
    };
    phone.errorSemanticIdentifier = QStringLiteral("account.phone.error");
    phone.pickerSemanticIdentifier = QStringLiteral("account.phone.countrycode");
    phone.form = form_;
    accountField_ = new doro::AppVexaPhoneInput(phone, box);
    accountField_->setObjectName(QStringLiteral("account.phone.input"));
    column->addWidget(accountField_);
    addCodeField(column, box, true);
    return box;
}

QWidget* CommonAccountSettingDialog::buildEmail() {
    auto* box = new QWidget(this);
    QVBoxLayout* column = fieldColumn(box);
    doro::AppVexaTextInputParams email;
    email.controller = email_;
    email.hintText = kit::tr(QStringLiteral("emailAddress"));
    email.keyboardType = QStringLiteral("email");
    email.validator = [](const QString& v) { return ruleError(emailRule(v)); };
    email.errorSemanticIdentifier = QStringLiteral("account.email.error");
    email.form = form_;
    accountField_ = new doro::AppVexaTextInput(email, box);
    accountField_->setObjectName(QStringLiteral("account.email.input"));
    column->addWidget(accountField_);
    addCodeField(column, box, false);
    return box;
}

// The code input under the phone or email field, with its send button.
void CommonAccountSettingDialog::addCodeField(QVBoxLayout* column, QWidget* box, bool phone) {
    const QString prefix = phone ? QStringLiteral("account.phone.code") : QStringLiteral("account.email.code");
    doro::CommonCodeInputParams code;
    code.controller = phone ? phoneCode_ : emailCode_;
    code.validator = [](const QString& v) { return ruleError(codeRule(v)); };
    code.suffix = codeButton(prefix + QStringLiteral(".send"), phone);
    code.form = form_;
    codeField_ = new doro::CommonCodeInput(code, box);
    codeField_->setObjectName(prefix + QStringLiteral(".input"));
    column->addWidget(codeField_);
}

QWidget* CommonAccountSettingDialog::buildTotp() {
    auto* box = new QWidget(this);
    QVBoxLayout* column = fieldColumn(box);
    QLabel* hint = doro::makeTextLabel(kit::tr(QStringLiteral("scanQrCode")), 14, 400,
                                       vexa::VexaTheme::colorFg().defaultValue(), true, box);
    hint->setAlignment(Qt::AlignCenter);
    // The hint takes the column's width (at most 280): a centred item would be measured at one
    // width and laid out at its narrower hint.
    hint->setMaximumWidth(280);
    column->addWidget(hint);
    qrArea_ = new QWidget(box);
    qrArea_->setObjectName(QStringLiteral("account.totp.qr.area"));
    new QGridLayout(qrArea_);
    qrArea_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(qrArea_, 0, Qt::AlignHCenter);
    doro::KVRPinputParams cells;
    cells.controller = totpCode_;
    cells.size = 42;
    cells.cellGap = 8;
    cells.autofillHints = {QStringLiteral("oneTimeCode")};
    cells_ = new doro::KVRPinput(cells, box);
    cells_->setObjectName(QStringLiteral("account.totp.code.input"));
    cells_->setFixedHeight(48);
    column->addWidget(cells_, 0, Qt::AlignHCenter);
    return box;
}

QPushButton* CommonAccountSettingDialog::codeButton(const QString& id, bool phone) {
    auto* button = new GetCodeButton(nullptr);
    button->setObjectName(id);
    connect(button, &QPushButton::clicked, this,
            [this, phone] { kit::spawn(pressGetCode(phone), QStringLiteral("bindSendCode")); });
    codeButtons_ << button;
    return button;
}

void CommonAccountSettingDialog::updateCodeButtons() {
    const CountDownTimerManager& countdown = controller_->countdown;
    for (QPushButton* b : std::as_const(codeButtons_))
        dynamic_cast<GetCodeButton*>(b)->present(countdown.isCounting(), countdown.remainingSeconds(),
                                                 controller_->sending());
}

void CommonAccountSettingDialog::updateQrArea() {
    if (!qrArea_) return;
    auto* grid = dynamic_cast<QGridLayout*>(qrArea_->layout());
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const QByteArray png = controller_->userService().totpQrImage();
    QWidget* shown = nullptr;
    if (!controller_->qrLoading() && !png.isEmpty()) {
        auto* picture = new QrPicture([this] { controller_->requestOpenAuthenticator(); }, qrArea_);
        picture->setObjectName(QStringLiteral("account.totp.qrcode"));
        picture->setFixedSize(120, 120);
        picture->setAlignment(Qt::AlignCenter);
        picture->setStyleSheet(QStringLiteral("background: #FFFFFF; border-radius: 8px;"));
        QPixmap pixmap;
        pixmap.loadFromData(png);
        picture->setPixmap(pixmap.scaled(112, 112, Qt::KeepAspectRatio, Qt::FastTransformation));
        shown = picture;
    } else if (qrTimedOut_) {
        QLabel* text = doro::makeTextLabel(kit::tr(QStringLiteral("networkSlowRetryLater")), 12, 400,
                                           vexa::VexaTheme::colorFg().danger(), true, qrArea_);
        text->setObjectName(QStringLiteral("account.totp.qrcode.hint"));
        text->setAlignment(Qt::AlignCenter);
        text->setFixedSize(120, 40);
        shown = text;
    } else {
        auto* spinner = new doro::CircularSpinner(40, 3, vexa::VexaTheme::colorBg().brand(), qrArea_);
        spinner->setObjectName(QStringLiteral("account.totp.qrcode.hint"));
        shown = spinner;
    }
    grid->addWidget(shown, 0, 0, Qt::AlignCenter);
}
