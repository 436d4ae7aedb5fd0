/*
 * Supplies the shared parts of the sign-in screens: icons, theme colours, the tab bar, code and
 * login buttons, the hover region and the page for entering a code. Buttons keep their look in
 * step with a few state values, either by listening to reactive ones or through a setState call,
 * and test that state again when the mouse is released. LoginCodeInputScreen combines several of
 * these parts and reports through the callbacks in its parameters. The widgets start no sign-in
 * themselves; they pass the tap or the finished code to their owner.
 */
#include "shared/modules/login/login_pieces.h"

#include "shared/base/layout_builder.h"
#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "vexa_export/components/m_tabs/m_tabs_vexa.h"
#include "vexa_export/components/m_tabs/variants.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/translations.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantList>

namespace doro {

// The directory and extension of the name are dropped: both "login_apple.png" and
// "some/dir/login_apple.png" load ":/login/icons/login_apple.svg".
QPixmap loginIconPixmap(const QString& file, QSize size) {
    // The body is rebuilt on every change of the screen's state; each icon is parsed and drawn once
    // per size, not on each build.
    const QString base = QFileInfo(file).completeBaseName();
    // The size is part of the key, as in "login.icon:close:20x20", so one icon drawn at two sizes
    // gets two entries instead of a scaled copy.
    const QString key = QStringLiteral("login.icon:%1:%2x%3").arg(base).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    QSvgRenderer renderer(QStringLiteral(":/login/icons/") + base + QStringLiteral(".svg"));
    // A missing or unreadable drawing gives a null pixmap. It is not cached, so the next call
    // tries again.
    if (!renderer.isValid()) return {};
    // Draws at double density for sharp icons on high-resolution screens: a 48 by 48 icon becomes
    // a 96 by 96 pixmap that still measures 48 by 48 in layout units, which is why the render
    // below uses the plain size.
    const qreal ratio = 2.0;
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it must be cleared before the drawing leaves parts
    // of it untouched.
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is cached and returned; a pixmap should not
        // be shared while it is being painted on.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// With an empty id the label gets no object or accessible name, which suits icons inside a tap
// area that carries the name itself.
QLabel* loginIcon(const QString& file, QSize size, const QString& id, QWidget* parent) {
    auto* label = new QLabel(parent);
    if (!id.isEmpty()) {
        label->setObjectName(id);
        label->setAccessibleName(id);
    }
    label->setFixedSize(size);
    label->setPixmap(loginIconPixmap(file, size));
    return label;
}

// This and the three colours below are requested from the theme at each call, so a widget gets the
// colour in force when it is built or refreshed.
QColor loginBrandColor() {
    return vexa::semantic_theme::color(QStringLiteral("color.semantic.type_fg.brand"), QColor(0x16, 0x5D, 0xFF));
}
QColor loginAuxiliaryColor() {
    return vexa::semantic_theme::color(QStringLiteral("color.semantic.type_fg.auxiliary"), QColor(0x86, 0x90, 0x9C));
}
QColor loginDangerColor() {
    return vexa::semantic_theme::color(QStringLiteral("color.semantic.type_fg.danger"), QColor(0xF5, 0x3F, 0x3F));
}
QColor loginTextColor() {
    return vexa::semantic_theme::color(QStringLiteral("color.semantic.type_fg.default"), QColor(0x1D, 0x21, 0x29));
}

LoginDialogCard::LoginDialogCard(int width, QWidget* parent) : QWidget(parent) { setFixedWidth(width); }

void LoginDialogCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

namespace {

// Changes just the role QLabel draws its text with and leaves the rest of the palette as it was.
void setLabelColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

}  // namespace

// Puts an error held outside the field, such as one set after a failed request, ahead of the
// field's own check. The returned validator keeps a pointer to fieldError, so that value must
// outlive it.
vexa::FieldValidator wrapValidatorWithFieldError(const kit::Rx<QString>& fieldError, vexa::FieldValidator inner) {
    const kit::Rx<QString>* error = &fieldError;
    return [error, inner = std::move(inner)](const QString& value) -> std::optional<QString> {
        // Read at validation time, so the current message counts. As long as it is not empty the
        // inner validator is not run; the owner has to clear it first.
        if (!error->value().isEmpty()) return error->value();
        if (inner) return inner(value);
        return std::nullopt;
    };
}

QWidget* makeLoginTabs(const LoginTabsParams& p, QWidget* parent) {
    QVariantList tabs;
    const QString phone = kit::tr(QStringLiteral("phone"));
    // The labels arrive translated, so the phone tab is recognised by comparing with the
    // translation of "phone" and then gets the wording meant for tabs.
    for (const QString& label : p.labels) tabs << (label == phone ? kit::tr(QStringLiteral("phoneTab")) : label);
    QVariantList ids;
    // A tab without an identifier still adds an invalid entry, which keeps the identifiers at the
    // same positions as the tabs.
    for (const auto& id : p.tabSemanticIdentifiers) ids << (id ? QVariant(*id) : QVariant());
    // No highlight text means no switch: the "switchTo" prefix is then left empty as well, so it
    // cannot stand alone.
    const QString highlight = p.rightPanelHighlightText.value_or(QString());
    QVariantMap props{
        {QStringLiteral("tabs"), tabs},
        {QStringLiteral("itemCount"), tabs.size()},
        {QStringLiteral("activeIndex"), p.activeIndex},
        {QStringLiteral("rightPanelPrefixText"), highlight.isEmpty() ? QString() : kit::tr(QStringLiteral("switchTo"))},
        {QStringLiteral("rightPanelHighlightText"), highlight},
        {QStringLiteral("showArrow"), false},
        {QStringLiteral("tabSemanticIdentifiers"), ids},
    };
    if (p.rightPanelSemanticIdentifier)
        props.insert(QStringLiteral("rightPanelSemanticIdentifier"), *p.rightPanelSemanticIdentifier);
    return new vexa::MTabsVexa(vexa::tabs_variants::getVexaVariant(), props, p.onTabChanged, p.onRightPanelTap, nullptr,
                               parent);
}

// Counting with 42 seconds left appends "（42）" to the text; with more than 60 left, or when not
// counting, the text stays bare. Without a text of its own the label uses the short "resendShort"
// wording.
QString resendCodeLabel(const std::optional<QString>& text, bool counting, int seconds) {
    QString label = text.value_or(kit::tr(QStringLiteral("resendShort")));
    if (counting && seconds <= 60) label += QStringLiteral("（") + QString::number(seconds) + QStringLiteral("）");
    return label;
}

ResendCodeTextButton::ResendCodeTextButton(bool counting, int seconds, bool loading, std::function<void()> onTap,
                                           std::optional<QString> text, QWidget* parent)
    : QWidget(parent),
      counting_(counting),
      seconds_(seconds),
      loading_(loading),
      onTap_(std::move(onTap)),
      text_(std::move(text)) {
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = layout::label({.text = QString(), .pixelSize = 16, .color = loginBrandColor()}, this);
    label_->setAlignment(Qt::AlignCenter);
    spinner_ = new LoadingWidget(24, 0, this);
    row->addWidget(label_, 1);
    row->addWidget(spinner_, 0, Qt::AlignCenter);
    // The label was created empty, so this first call gives it its text, colour and cursor.
    setState(counting, seconds, loading);
}

// Sets the whole look from the three values, so calls may come in whatever order. The text is
// updated even while the spinner hides the label, and is right when loading ends.
void ResendCodeTextButton::setState(bool counting, int seconds, bool loading) {
    counting_ = counting;
    seconds_ = seconds;
    loading_ = loading;
    label_->setVisible(!loading);
    spinner_->setVisible(loading);
    label_->setText(resendCodeLabel(text_, counting, seconds));
    setLabelColor(label_, counting ? loginAuxiliaryColor() : loginBrandColor());
    setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString ResendCodeTextButton::labelText() const { return label_->text(); }

void ResendCodeTextButton::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // The release must land inside the widget, so dragging off before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && tappable() && onTap_) onTap_();
}

CommonGetCodeButton::CommonGetCodeButton(kit::Rx<bool>& counting, kit::Rx<int>& remainingSeconds,
                                         std::function<void()> onTap, kit::Rx<bool>& sending, QWidget* parent)
    : QWidget(parent), counting_(counting), seconds_(remainingSeconds), sending_(sending), onTap_(std::move(onTap)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = layout::label({.text = QString(), .pixelSize = 14, .color = loginBrandColor()}, this);
    spinner_ = new LoadingWidget(16, 0, this);
    row->addWidget(label_);
    row->addWidget(spinner_);
    // All three listeners run the same refresh, which reads the values anew, so it does not matter
    // which of them changes first.
    counting_.listen(this, [this](const bool&) { refresh(); });
    seconds_.listen(this, [this](const int&) { refresh(); });
    sending_.listen(this, [this](const bool&) { refresh(); });
    refresh();
}

QString CommonGetCodeButton::labelText() const { return label_->text(); }

// The countdown wins over sending: if it has started while the request is still marked as sending,
// the seconds are shown and not the spinner.
void CommonGetCodeButton::refresh() {
    const bool counting = counting_();
    const bool sending = sending_() && !counting;
    spinner_->setVisible(sending);
    label_->setVisible(!sending);
    // With 42 seconds left the label reads "42s". Above 60 it falls back to the "getCode" text,
    // but in the muted colour, as the button is still blocked.
    if (counting && seconds_() <= 60) {
        label_->setText(QString::number(seconds_()) + QStringLiteral("s"));
        setLabelColor(label_, loginAuxiliaryColor());
    } else {
        label_->setText(kit::tr(QStringLiteral("getCode")));
        setLabelColor(label_, counting ? loginAuxiliaryColor() : loginBrandColor());
    }
    setCursor(counting || sending ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void CommonGetCodeButton::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
    // Reads the live values rather than what was last drawn, so a second tap during a running
    // request or countdown is dropped.
    if (counting_() || sending_() || !onTap_) return;
    onTap_();
}

MainLoginButtonWidget::MainLoginButtonWidget(const QString& text, const QColor& background, const QColor& textColor,
                                             kit::Rx<bool>& loading, std::function<void()> onPressed, double radius,
                                             double height, QWidget* parent)
    : QWidget(parent),
      text_(text),
      background_(background),
      textColor_(textColor),
      loading_(loading),
      onPressed_(std::move(onPressed)),
      radius_(radius) {
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    spinner_ = new LoadingWidget(16, 0, this);
    row->addWidget(spinner_, 0, Qt::AlignCenter);
    spinner_->setVisible(loading_());
    // The spinner is a child widget but the text is painted by hand, so a change of loading needs
    // both the visibility switch and a repaint.
    loading_.listen(this, [this](const bool& on) {
        spinner_->setVisible(on);
        update();
    });
}

void MainLoginButtonWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    // Darkens the button while held, with black at an alpha of 20 out of 255, over whatever
    // background colour it was given.
    if (pressed_) {
        p.setBrush(QColor(0, 0, 0, 20));
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }
    // Stops before the text, because the spinner sits in the same centre while loading.
    if (loading_()) return;
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(textColor_);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

void MainLoginButtonWidget::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    // A press during loading does not arm the button, so letting go after loading has ended
    // triggers nothing.
    pressed_ = !loading_();
    update();
}

void MainLoginButtonWidget::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // The press is remembered and cleared before the callback, which comes last: the handler may
    // change the screen, and no member is touched after it. Loading is tested again because it can
    // begin between press and release.
    const bool was = pressed_;
    pressed_ = false;
    update();
    if (was && !loading_() && rect().contains(event->pos()) && onPressed_) onPressed_();
}

namespace {
class HoverOverlay final : public QWidget {
public:
    // Lies over the input, so it has to let mouse events through or the field below could not be
    // clicked.
    explicit HoverOverlay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};
}  // namespace

LoginInputHoverRegion::LoginInputHoverRegion(QWidget* child, double height, QWidget* parent)
    : QWidget(parent), height_(height) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(child);
    // The overlay is kept out of the column layout so that it can cover the child; its geometry
    // must therefore be set by hand, on resize and on hover.
    overlay_ = new HoverOverlay(this);
    overlay_->hide();
    // The region filters its own events to catch resizes. This comes after overlay_ is created,
    // since the filter uses it.
    installEventFilter(this);
}

void LoginInputHoverRegion::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void LoginInputHoverRegion::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

bool LoginInputHoverRegion::eventFilter(QObject* watched, QEvent* event) {
    // Uses height_ and not the real height, so whatever the child shows below that height stays
    // untinted. The event is passed on, as the layout needs the resize too.
    if (watched == this && event->type() == QEvent::Resize) overlay_->setGeometry(0, 0, width(), int(height_));
    return QWidget::eventFilter(watched, event);
}

void LoginInputHoverRegion::setHovered(bool on) {
    if (hovered_ == on) return;
    hovered_ = on;
    // Geometry is set again before showing, so the tint fits the current width even if no resize
    // came since the last hover.
    overlay_->setGeometry(0, 0, width(), int(height_));
    overlay_->setVisible(on);
    overlay_->raise();
}

LoginCodeInputScreen::LoginCodeInputScreen(LoginCodeInputScreenParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("login.code.module"));
    setAccessibleName(objectName());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body fill the viewport, so the column keeps its full width and its final stretch,
    // and scrolls once the content is taller.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("codeInput"));
    scroll->setWidget(body);
    // Viewport and body stay unfilled so that the background behind this page shows through.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(24);
    // The callbacks given to the child widgets hold this guarded pointer and test it before
    // reading params_, so a call that arrives after the page is gone does nothing.
    QPointer<LoginCodeInputScreen> self(this);
    auto* back = new CommonBackButton(
        [self] {
            if (self && self->params_.onBack) self->params_.onBack();
        },
        kit::tr(QStringLiteral("back")), body);
    back->setObjectName(QStringLiteral("login.code.back"));
    back->setAccessibleName(back->objectName());
    column->addWidget(back, 0, Qt::AlignLeft);
    column->addSpacing(36);

    auto* title = layout::label({.text = params_.title, .pixelSize = 24, .color = loginTextColor()}, body);
    QFont tf = title->font();
    tf.setWeight(QFont::Medium);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("login.code.title"));
    column->addWidget(title);
    column->addSpacing(8);
    auto* subtitle = layout::label({.text = params_.subtitle, .pixelSize = 12, .color = loginAuxiliaryColor()}, body);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    auto* target = layout::label({.text = params_.target, .pixelSize = 14, .color = loginAuxiliaryColor()}, body);
    target->setAlignment(Qt::AlignCenter);
    target->setObjectName(QStringLiteral("login.code.target"));
    column->addWidget(target);
    column->addSpacing(24);

    KVRPinputParams kp;
    kp.controller = params_.cells;
    kp.size = 42;
    kp.cellGap = 8;
    kp.autofillHints = {QStringLiteral("oneTimeCode")};
    kp.onCompleted = [self](const QString& code) {
        if (self && self->params_.onCompleted) self->params_.onCompleted(code);
    };
    pins_ = new KVRPinput(kp, body);
    pins_->setObjectName(QStringLiteral("login.code.input"));
    pins_->setAccessibleName(pins_->objectName());
    pins_->setFixedHeight(48);
    column->addWidget(pins_, 0, Qt::AlignHCenter);
    column->addSpacing(44);

    // The state passed here is a placeholder; refreshResend at the end of the constructor replaces
    // it with the real one.
    resend_ = new ResendCodeTextButton(
        false, 60, false,
        [self] {
            if (self && self->params_.onResend) self->params_.onResend();
        },
        kit::tr(QStringLiteral("resendCode")), body);
    column->addWidget(resend_);
    column->addStretch(1);

    // The countdown and the sending flag are both optional; without them the resend button simply
    // has nothing to follow.
    if (params_.countdown) {
        params_.countdown->isCounting.listen(this, [this](const bool&) { refreshResend(); });
        params_.countdown->remainingSeconds.listen(this, [this](const int&) { refreshResend(); });
    }
    if (params_.sending) params_.sending->listen(this, [this](const bool&) { refreshResend(); });
    refreshResend();
    // Focus is requested on the next turn of the event loop, because the page is usually not yet
    // placed in its window while it is being constructed. With pins_ as the context the call is
    // dropped if the input is destroyed first.
    QTimer::singleShot(0, pins_, [p = QPointer<KVRPinput>(pins_)] {
        if (p) p->setFocus();
    });
}

// Derives the resend button's state from the countdown and the sending flag. Without a countdown
// it counts as not running, and the 60 seconds are then not shown.
void LoginCodeInputScreen::refreshResend() {
    const bool counting = params_.countdown && params_.countdown->isCounting();
    const int seconds = params_.countdown ? params_.countdown->remainingSeconds() : 60;
    const bool sending = params_.sending && (*params_.sending)();
    resend_->setState(counting, seconds, sending);
    // The name follows the state, "login.code.countdown" while counting and "login.code.resend"
    // otherwise, so code that finds the button by name must expect both.
    resend_->setObjectName(counting ? QStringLiteral("login.code.countdown") : QStringLiteral("login.code.resend"));
    resend_->setAccessibleName(resend_->objectName());
}

}  // namespace doro
