/*
 * Lays out the sign-in header and keeps its manager entry in step with the connection. Address and
 * TLS changes both lead to refresh(), which derives the text, the colour and the visibility of the
 * warning from the current state. Clicks on the child widgets arrive through an event filter: the
 * warning side opens the security dialog, the address side runs the tap callback. The manager and
 * the client may each be null; no warning is shown then, and without a manager the entry shows its
 * placeholder text.
 */
#include "shared/modules/login/login_top_logo.h"

#include "shared/base/layout_builder.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/modules/login/login_pieces.h"
#include "shared/net/grpc_client.h"

#include "kit/overlay.h"
#include "kit/translations.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace doro {

// "host:8080" gives "host". Text without a colon comes back whole, and ":8080" gives an empty
// string.
QString managerAddressLabel(const QString& address) {
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    return colon < 0 ? address : address.left(colon);
}

LoginTopLogo::LoginTopLogo(DoroManager* manager, net::GrpcClient* client, std::function<void()> onAddressTap,
                           QWidget* parent)
    : QWidget(parent), manager_(manager), client_(client), onAddressTap_(std::move(onAddressTap)) {
    setObjectName(QStringLiteral("login.header"));
    auto* grid = new QVBoxLayout(this);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addStretch(1);
    warning_ = loginIcon(QStringLiteral("doro_address_no_safe.png"), QSize(12, 12),
                         QStringLiteral("login.manager.warning"), this);
    warning_->setCursor(Qt::PointingHandCursor);
    warning_->installEventFilter(this);
    // The gap is a widget and not layout spacing, so that it can be hidden together with the
    // warning sign and can take clicks: the 4 pixels between sign and address open the warning
    // too.
    gap_ = new QWidget(this);
    gap_->setFixedSize(4, 12);
    gap_->installEventFilter(this);
    entry_ = new QWidget(this);
    entry_->setObjectName(QStringLiteral("login.manager.switch"));
    entry_->setAccessibleName(entry_->objectName());
    entry_->setCursor(Qt::PointingHandCursor);
    entry_->installEventFilter(this);
    auto* entryRow = new QHBoxLayout(entry_);
    entryRow->setContentsMargins(0, 0, 0, 0);
    entryRow->setSpacing(2);
    address_ = layout::label({.text = QString(), .pixelSize = 12, .color = loginAuxiliaryColor()}, entry_);
    address_->setObjectName(QStringLiteral("login.manager.address"));
    arrow_ = new QLabel(entry_);
    arrow_->setFixedSize(12, 12);
    entryRow->addWidget(address_);
    entryRow->addWidget(arrow_);
    top->addWidget(warning_);
    top->addWidget(gap_);
    top->addWidget(entry_);
    grid->addLayout(top);
    // This stretch and the equal one below the logo centre it in the height left under the top
    // row.
    grid->addStretch(1);

    auto* logo = new QWidget(this);
    logo->setObjectName(QStringLiteral("login.logo"));
    logo->setAccessibleName(logo->objectName());
    auto* logoColumn = new QVBoxLayout(logo);
    logoColumn->setContentsMargins(0, 0, 0, 0);
    logoColumn->setSpacing(8);
    logoColumn->addWidget(loginIcon(QStringLiteral("doro_logo_blue.png"), QSize(100, 100), {}, logo), 0,
                          Qt::AlignHCenter);
    logoColumn->addWidget(loginIcon(QStringLiteral("doro_logo_text.png"), QSize(88, 21), {}, logo), 0,
                          Qt::AlignHCenter);
    grid->addWidget(logo, 0, Qt::AlignHCenter);
    grid->addStretch(1);

    // Both signals are needed, since insecure() depends on the address and on TLS. The refresh()
    // at the end sets the first state, which no signal announces.
    if (manager_) connect(manager_, &DoroManager::addressChanged, this, [this] { refresh(); });
    if (client_) connect(client_, &net::GrpcClient::useTlsChanged, this, [this] { refresh(); });
    refresh();
}

bool LoginTopLogo::insecure() const {
    return client_ && !client_->useTls() && manager_ && !manager_->address().isEmpty();
}

void LoginTopLogo::refresh() {
    const QString address = manager_ ? manager_->address() : QString();
    const bool bad = insecure();
    address_->setText(address.isEmpty() ? kit::tr(QStringLiteral("configDoroAddress")) : managerAddressLabel(address));
    const QColor color = bad ? loginDangerColor() : loginAuxiliaryColor();
    QPalette pal = address_->palette();
    pal.setColor(QPalette::WindowText, color);
    address_->setPalette(pal);
    QPixmap arrow = loginIconPixmap(QStringLiteral("manager_arrow_right.png"), QSize(12, 12));
    // A painter cannot work on a null pixmap, so a missing image is left as it is. SourceIn keeps
    // the arrow's alpha and replaces its colour, which lets one image serve both the normal and
    // the danger state.
    if (!arrow.isNull()) {
        QPainter p(&arrow);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(arrow.rect(), color);
    }
    arrow_->setPixmap(arrow);
    warning_->setVisible(bad);
    gap_->setVisible(bad);
}

bool LoginTopLogo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = dynamic_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            if (watched == warning_ || watched == gap_) {
                showWarningDialog();
                return true;
            }
            // A click on the arrow lands here too: a plain QLabel ignores mouse events, and Qt
            // then passes them on to the parent, entry_.
            if (watched == entry_) {
                // Focus is dropped before the callback runs, so that no input field still holds
                // the keyboard when it opens something.
                if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
                if (onAddressTap_) onAddressTap_();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LoginTopLogo::showWarningDialog() {
    // The state is checked again here because this method is public and can be called without a
    // click on the sign.
    if (!insecure()) return;
    // The layer is looked up before the card is built: the card is created without a parent, so
    // returning after that point would leave it without an owner.
    QPointer<kit::OverlayLayer> layer = overlayFor(this);
    if (!layer) return;
    auto* card = new LoginDialogCard(300);
    card->setObjectName(QStringLiteral("login.security.dialog"));
    card->setAccessibleName(card->objectName());
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(loginIcon(QStringLiteral("doro_address_no_safe.png"), QSize(20, 20), {}, card));
    auto* title = layout::label(
        {.text = kit::tr(QStringLiteral("securityWarning")), .pixelSize = 16, .color = loginTextColor()}, card);
    QFont tf = title->font();
    tf.setWeight(QFont::Medium);
    title->setFont(tf);
    head->addWidget(title, 1);
    column->addLayout(head);
    auto* text = layout::label(
        {.text = kit::tr(QStringLiteral("securityWarningContent")), .pixelSize = 14, .color = loginTextColor()}, card);
    text->setWordWrap(true);
    column->addWidget(text);
    AppVexaButtonParams bp;
    bp.text = kit::tr(QStringLiteral("know"));
    bp.variant = QStringLiteral("toolbar-buttonSet");
    bp.minWidth = 60;
    bp.height = 32;
    bp.semanticIdentifier = QStringLiteral("login.security.dialog.confirm");
    // The button holds the card and the layer weakly. If either is gone by the time it is pressed,
    // the press does nothing.
    QPointer<QWidget> guard(card);
    bp.onPressed = [guard, layer] {
        if (guard && layer) layer->closeDialog(guard);
    };
    auto* ok = new AppVexaButton(bp, card);
    ok->setObjectName(QStringLiteral("login.security.dialog.confirm"));
    column->addWidget(ok, 0, Qt::AlignRight);
    kit::DialogOptions options;
    options.barrierDismissible = true;
    layer->openDialog(card, options);
}

}  // namespace doro
