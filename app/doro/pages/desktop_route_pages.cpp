/*
 * Builds the bodies of the splash, sign-in, forced MFA and manager-address pages. The shell base
 * calls getChild() from initState(), so a page looks up its services in kit::Deps when it is
 * mounted, not when it is constructed. Each body holds a slot named for automation with a shared
 * widget inside; all but the splash cap their width with centredColumn(). The sign-in and
 * manager-address pages log a missing service and still return a body, with the slot left empty.
 * Leaving a page goes through kit::Navigator::root(), which is checked for null at the time of
 * use.
 */
#include "doro/pages/desktop_route_pages.h"

#include "shared/common/auth/google_auth_service.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/models/user_model.h"
#include "shared/modules/config_manager/common_config_manager_widget.h"
#include "shared/modules/home_nav/svg_image.h"
#include "shared/modules/login/common_login_widget.h"
#include "shared/modules/mfa_forced/common_forced_mfa_widget.h"

#include "kit/deps.h"
#include "kit/log.h"
#include "kit/translations.h"
#include "shared/modules/splash/common_splash_widget.h"
#include "shared/net/grpc_client.h"
#include "shared/net/services/login_service.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/deps.h"
#include "kit/log.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <limits>

namespace doro {

namespace {

// The shell asks for this colour at each repaint but decides in initState() whether the page is
// opaque, so the colour's alpha should not change while a page is shown.
QColor defaultBackground() {
    return vexa::semantic_theme::color(QStringLiteral("color.semantic.type_bg.bg-default"), Qt::white);
}

// A 24 x 24 back arrow without splash or highlight.
class BackArrowButton final : public QAbstractButton {
public:
    explicit BackArrowButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so these strokes are the whole look of the
    // button; pressed and focused states are not drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor::fromRgba(0xFF1D2129), 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        // Both barbs run 5.5 right of the tip and 5.5 up or down, which makes 45 degrees. With the
        // pen's radius of 1 the arrow covers x 6 to 20 and y 5.5 to 18.5, inside the 24 x 24 box.
        const QPointF tip(7, 12);
        p.drawLine(tip, QPointF(19, 12));
        p.drawLine(tip, QPointF(12.5, 6.5));
        p.drawLine(tip, QPointF(12.5, 17.5));
    }
};

QLabel* image(const QString& file, QSize size, const QString& id, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(id);
    label->setFixedSize(size);
    label->setPixmap(renderSvg(iconResource(file), size));
    return label;
}

}  // namespace

// Without a parent the slot has no owner until a layout or another widget takes it, as the shell
// does with the body that getChild() returns.
QWidget* makeViewSlot(const QString& automationId, QWidget* parent) {
    auto* slot = new QWidget(parent);
    slot->setObjectName(automationId);
    slot->setAccessibleName(automationId);
    return slot;
}

// Overwrites the child's maximum width and size policy, and the layout moves the child under the
// returned holder, whatever its parent was before.
QWidget* centredColumn(QWidget* child, int maxWidth, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    child->setMaximumWidth(maxWidth);
    child->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addStretch(1);
    // The stretch of 1000 against 1 and 1 gives the child nearly all the width until its maximum
    // stops it. With 1000 available and a maximum of 310, the remaining 690 is shared as about 345
    // on each side; with 200 available the child takes almost all of it.
    row->addWidget(child, 1000);
    row->addStretch(1);
    return holder;
}

ForcedMfaMode forcedMfaModeFromArgument(const QVariant& argument) {
    // The type must match exactly and no conversion is tried: an int holding the enum's value, or
    // an empty QVariant, gives `verify`.
    if (argument.metaType() == QMetaType::fromType<ForcedMfaMode>()) return argument.value<ForcedMfaMode>();
    return ForcedMfaMode::verify;
}

DesktopSplashPage::DesktopSplashPage(QWidget* parent) : DesktopShellBaseView(parent) {
    setObjectName(QStringLiteral("page.splash"));
}
QColor DesktopSplashPage::getBackGroundColor() const { return defaultBackground(); }
QWidget* DesktopSplashPage::getChild() {
    QWidget* slot = makeViewSlot(QStringLiteral("page.splash.view"));
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new CommonSplashWidget(CommonSplashConfig{}, slot,
                                             CommonSplashServices::fromDeps(kit::Deps::instance()),
                                             kit::Translations::instance()));
    return slot;
}

DesktopLoginPage::DesktopLoginPage(QWidget* parent) : DesktopShellBaseView(parent) {
    setObjectName(QStringLiteral("page.login"));
}
QColor DesktopLoginPage::getBackGroundColor() const { return defaultBackground(); }
QWidget* DesktopLoginPage::getChild() {
    QWidget* slot = makeViewSlot(QStringLiteral("page.login.view"));
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    // A kit::DepsError from here leaves `login_` null and the slot empty. The page is still shown,
    // and canPop() then lets the user go back.
    try {
        kit::Deps& deps = kit::Deps::instance();
        CommonLoginServices services = CommonLoginServices::fromDeps(deps);
        services.translations = &kit::Translations::instance();
        // Optional, hence tryFind(): a missing Google service must not end up in the catch below
        // and cost the user the whole sign-in form.
        services.google = deps.tryFind<GoogleAuthService>();
        login_ = new CommonLoginWidget(services, CommonForgotPasswordServices::fromDeps(deps), CommonLoginConfig{},
                                       std::numeric_limits<double>::infinity(), slot);
        column->addWidget(login_);
    } catch (const kit::DepsError& e) {
        kit::logError(QStringLiteral("DesktopLoginPage"),
                      QStringLiteral("the sign-in services are not registered: ") + QString::fromUtf8(e.what()));
    }
    return centredColumn(slot, kMaxWidth);
}
CommonLoginWidget* DesktopLoginPage::loginWidget() const { return login_; }
// `login_` is a QPointer, so it is null both when the widget was never built and after it was
// deleted; back is allowed in both cases. Otherwise the widget's current step decides.
bool DesktopLoginPage::canPop() const { return !login_ || login_->canPop(); }

DesktopForcedMfaPage::DesktopForcedMfaPage(const QVariant& argument, QWidget* parent)
    : DesktopShellBaseView(parent), mode_(forcedMfaModeFromArgument(argument)) {
    setObjectName(QStringLiteral("page.mfa"));
}
QColor DesktopForcedMfaPage::getBackGroundColor() const { return defaultBackground(); }
QWidget* DesktopForcedMfaPage::getChild() {
    // The slot's id follows the same `mode_` that the widget gets, so automation can tell setup
    // from verification.
    QWidget* view = makeViewSlot(mode_ == ForcedMfaMode::setup ? QStringLiteral("page.mfa.view.setup")
                                                               : QStringLiteral("page.mfa.view.verify"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    // The callback is kept by the widget and may run late; the QPointer turns a completion after
    // the page's deletion into a no-op.
    QPointer<DesktopForcedMfaPage> self(this);
    column->addWidget(new CommonForcedMfaWidget(
        mode_,
        [self] {
            if (self) self->onDone();
        },
        CommonForcedMfaServices::fromDeps(kit::Deps::instance()), view));
    return centredColumn(view, kMaxWidth);
}
// Replaces the whole stack because canPop() refuses going back. Without a root navigator nothing
// happens and the page stays.
void DesktopForcedMfaPage::onDone() {
    if (kit::Navigator* nav = kit::Navigator::root()) nav->offAll(QStringLiteral("/home"));
}

DesktopConfigManagerPage::DesktopConfigManagerPage(QWidget* parent) : DesktopShellBaseView(parent) {
    setObjectName(QStringLiteral("page.config_manager"));
}
QColor DesktopConfigManagerPage::getBackGroundColor() const { return defaultBackground(); }
QWidget* DesktopConfigManagerPage::getChild() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(0);
    // The arrow sits in the outer column, so it stays at the page's left edge while the logo and
    // the form are centred below it.
    auto* back = new BackArrowButton(body);
    back->setObjectName(QStringLiteral("page.config_manager.back"));
    // With `this` as context the connection ends with the page, and the navigator is looked up at
    // the click.
    connect(back, &QAbstractButton::clicked, this, []() {
        if (kit::Navigator* nav = kit::Navigator::root()) nav->back();
    });
    column->addWidget(back, 0, Qt::AlignLeft);

    auto* inner = new QWidget(body);
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->setSpacing(12);
    innerColumn->addWidget(
        image(QStringLiteral("doro_logo_blue.png"), QSize(100, 100), QStringLiteral("page.config_manager.logo"), inner),
        0, Qt::AlignHCenter);
    innerColumn->addWidget(image(QStringLiteral("doro_logo_text.png"), QSize(88, 21),
                                 QStringLiteral("page.config_manager.word_mark"), inner),
                           0, Qt::AlignHCenter);
    QWidget* slot = makeViewSlot(QStringLiteral("page.config_manager.view"), inner);
    auto* slotColumn = new QVBoxLayout(slot);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    kit::Deps& deps = kit::Deps::instance();
    // These three are handed over by reference and must exist, so they are checked before find()
    // is used. GrpcClient and SignInManagerSwitch go in as pointers and may be null.
    if (deps.tryFind<DoroManager>() && deps.tryFind<net::LoginService>() && deps.tryFind<UserModel>()) {
        CommonConfigManagerConfig config;
        config.showBack = true;
        config.showTitle = true;
        config.showOfficial = true;
        config.spacing = 12;
        slotColumn->addWidget(new CommonConfigManagerWidget(*deps.find<DoroManager>(), *deps.find<net::LoginService>(),
                                                            deps.tryFind<net::GrpcClient>(), *deps.find<UserModel>(),
                                                            deps.tryFind<SignInManagerSwitch>(), config, slot));
    } else {
        kit::log(kit::LogLevel::Warning, QStringLiteral("ConfigManagerPage"),
                 QStringLiteral("Manager-address page without its body: manager, sign-in service or user model "
                                "not registered"));
    }
    // The slot takes the height that the two images leave.
    innerColumn->addWidget(slot, 1);
    column->addWidget(centredColumn(inner, kMaxWidth, body), 1);
    return body;
}

}  // namespace doro
