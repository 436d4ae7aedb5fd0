/*
 * Builds the waiting dialog for a third-party sign-in and turns what happens to it into signals.
 * The cancel button only emits cancelRequested(); it neither closes the dialog nor stops the
 * sign-in, so the owner has to do both. When the overlay reports the pop, closed() follows,
 * whatever the result value was.
 */
#include "shared/modules/login/cancelable_loading_dialog.h"

#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/app_buttons.h"

#include "kit/translations.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

namespace doro {

CancelableLoadingDialog::CancelableLoadingDialog(bool isApple, QWidget* parent) : QWidget(parent), isApple_(isApple) {
    setObjectName(QStringLiteral("login-cancelable-loading-dialog"));
    setFixedWidth(320);
    // A QWidget subclass paints a style sheet background only with this attribute. The rule below
    // is tied to the object name so that the label and the button don't inherit it; renaming the
    // object loses the white box.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#login-cancelable-loading-dialog { background: #FFFFFF; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 16);
    column->setSpacing(16);
    auto* spinner = new LoadingWidget(32, 0, this);
    spinner->setObjectName(QStringLiteral("login-cancelable-loading-spinner"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    message_ = new QLabel(kit::tr(isApple ? QStringLiteral("appleLogging") : QStringLiteral("googleLogging")), this);
    message_->setObjectName(QStringLiteral("login-cancelable-loading-message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    QFont f = message_->font();
    f.setPixelSize(16);
    f.setWeight(QFont::Medium);
    message_->setFont(f);
    column->addWidget(message_);
    AppVexaButtonParams cancel;
    cancel.text = kit::tr(QStringLiteral("cancelLogin"));
    cancel.variant = QStringLiteral("toolbar-buttonSet-copy");
    cancel.height = 44;
    cancel.backgroundColor = QColor(Qt::white);
    cancel.borderColor = QColor(0xDC, 0xDF, 0xE6);
    cancel.textColor = QColor(0x1F, 0x23, 0x29);
    cancel.semanticIdentifier = QStringLiteral("login-cancelable-loading-cancel");
    cancel.onPressed = [this] { emit cancelRequested(); };
    column->addWidget(new AppVexaButton(cancel, this));
}

void CancelableLoadingDialog::onPopped(const QVariant&) { emit closed(); }

void CancelableLoadingDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown more than once, for example after being hidden; the flag makes built()
    // fire for the first show only.
    if (built_) return;
    built_ = true;
    emit built();
}

}  // namespace doro
