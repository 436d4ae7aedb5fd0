#include "shared/modules/login/login_other_methods.h"

#include "shared/base/layout_builder.h"
#include "shared/base/responsive_utils.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/modules/login/login_pieces.h"
#include "shared/modules/login/login_section_parts.h"

#include "kit/async.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QLabel>
#include <QPointer>

#include <optional>

namespace doro {

namespace {

// One full-width button of the more-methods list; it closes the list first.
QWidget* makeMoreButton(const QString& method, const std::function<void(const QString&)>& onMethod,
                        std::function<void()> close) {
    QString key;
    std::optional<QString> icon;
    std::optional<QString> id;
    if (method == QLatin1String("phone")) {
        key = QStringLiteral("phoneLogin");
        id = QStringLiteral("login.more.phone");
    } else if (method == QLatin1String("email")) {
        key = QStringLiteral("emailLogin");
        id = QStringLiteral("login.more.email");
    } else if (method == QLatin1String("apple")) {
        key = QStringLiteral("appleLogin");
        icon = QStringLiteral("packages/shared/assets/icons/login_apple_two.png");
    } else if (method == QLatin1String("google")) {
        key = QStringLiteral("googleLogin");
        icon = QStringLiteral("packages/shared/assets/icons/login_google_two.png");
    } else if (method == QLatin1String("account")) {
        key = QStringLiteral("accountLogin");
        icon = QStringLiteral("packages/shared/assets/icons/login_account.png");
        id = QStringLiteral("login.more.username");
    } else {
        return nullptr;
    }
    AppVexaButtonParams bp;
    bp.text = kit::tr(key);
    bp.variant = QStringLiteral("toolbar-buttonSet-copy");
    bp.icon = icon;
    bp.height = 44;
    bp.semanticIdentifier = id ? *id : QStringLiteral("login.more.button.") + method;
    bp.onPressed = [method, onMethod, close] {
        if (close) close();
        if (onMethod) onMethod(method);
    };
    return new AppVexaButton(bp);
}

}  // namespace

LoginOtherMethods::LoginOtherMethods(LoginOtherMethodsSlice slice, QWidget* parent)
    : QWidget(parent), slice_(std::move(slice)) {
    setObjectName(QStringLiteral("login.other.methods"));
    layout::Row icons{layout::Stretch{}};
    icons.spacing(16);
    for (const QString& m : slice_.shown) icons.add(makeMethodIcon(m));
    if (!slice_.rest.isEmpty()) icons.add(makeMoreIcon());
    icons.add(layout::Stretch{});
    layout::Column{layout::Text{.text = kit::tr(QStringLiteral("or")),
                                .pixelSize = 12,
                                .color = loginAuxiliaryColor(),
                                .alignment = Qt::AlignCenter},
                   icons}
        .spacing(12)
        .attachTo(this);
}

QWidget* LoginOtherMethods::makeMethodIcon(const QString& method) const {
    QString image;
    QString id;
    if (method == QLatin1String("phone")) {
        image = QStringLiteral("login_phone.png");
        id = QStringLiteral("login.more.phone");
    } else if (method == QLatin1String("email")) {
        image = QStringLiteral("login_email.png");
        id = QStringLiteral("login.more.email");
    } else if (method == QLatin1String("apple")) {
        image = QStringLiteral("login_apple.png");
        id = QStringLiteral("login.icon.apple");
    } else if (method == QLatin1String("google")) {
        image = QStringLiteral("login_google.png");
        id = QStringLiteral("login.icon.google");
    } else if (method == QLatin1String("account")) {
        id = QStringLiteral("login.more.username");
    } else {
        return nullptr;
    }
    const int size = slice_.iconSize;
    auto* area = new LoginTapArea(id, [onMethod = slice_.onMethod, method] {
        if (onMethod) onMethod(method);
    });
    area->setFixedSize(size, size);
    if (method == QLatin1String("account")) {
        loginIcon(QStringLiteral("login_bg.png"), QSize(size, size), {}, area);
        const int inner = int(size * 0.46);
        QLabel* fg = loginIcon(QStringLiteral("login_account_two.png"), QSize(inner, inner), {}, area);
        fg->move((size - inner) / 2, (size - inner) / 2);
    } else {
        loginIcon(image, QSize(size, size), {}, area);
    }
    return area;
}

QWidget* LoginOtherMethods::makeMoreIcon() {
    const int size = slice_.iconSize;
    QPointer<LoginOtherMethods> self(this);
    auto* area = new LoginTapArea(QStringLiteral("login.more.entry"), [self] {
        if (self) self->showMoreLoginMethods();
    });
    area->setFixedSize(size, size);
    loginIcon(QStringLiteral("login_more.png"), QSize(size, size), {}, area);
    const int w = std::max(16, int(size * 0.46));
    const int h = std::max(3, int(size * 0.08));
    QLabel* dots = loginIcon(QStringLiteral("login_ellipsis.png"), QSize(w, h), {}, area);
    dots->move((size - w) / 2, (size - h) / 2);
    return area;
}

void LoginOtherMethods::showMoreLoginMethods() {
    kit::OverlayLayer* layer = kit::OverlayLayer::instance();
    if (!layer) return;
    const bool wide = ResponsiveUtils::isPad(this);
    auto* card = new LoginDialogCard(wide ? 320 : std::max(320, window() ? window()->width() : 320));
    card->setObjectName(QStringLiteral("login.more.dialog"));
    card->setAccessibleName(card->objectName());
    QPointer<QWidget> guard(card);
    auto close = [guard] {
        if (guard && kit::OverlayLayer::instance()) kit::OverlayLayer::instance()->closeDialog(guard);
    };
    layout::Row head;
    if (wide) head.add(layout::Space{20});
    head.add(layout::Cell{layout::label({.text = kit::tr(QStringLiteral("moreLoginWay")),
                                         .pixelSize = 16,
                                         .color = loginTextColor(),
                                         .alignment = Qt::AlignCenter},
                                        card),
                          1});
    if (wide) {
        auto* x = new LoginTapArea(QStringLiteral("login.more.close"), close);
        x->setFixedSize(20, 20);
        loginIcon(QStringLiteral("close.png"), QSize(20, 20), {}, x);
        head.add(x);
    }
    head.spacing(-1);
    layout::Column col{head};
    // The buttons act through the screen, so they still work after the row was rebuilt.
    for (const QString& m : slice_.rest) col.add(makeMoreButton(m, slice_.onMethod, close));
    col.spacing(12).margins(16, 16, 16, 20).attachTo(card);
    if (wide) {
        kit::DialogOptions options;
        options.barrierDismissible = false;
        layer->openDialog(card, options);
    } else {
        card->setFixedWidth(window() ? window()->width() : 384);
        kit::spawn(
            [](QPointer<kit::OverlayLayer> l, QWidget* content) -> QCoro::Task<> {
                if (!l) co_return;
                auto sheet = l->showBottomSheet(content);
                co_await std::move(sheet);
            }(layer, card),
            QStringLiteral("moreLoginSheet"));
    }
}

}  // namespace doro
