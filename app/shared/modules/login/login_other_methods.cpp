/*
 * Shows the alternative sign-in methods as a centred row of icons and, behind a last "more" icon,
 * as a list of buttons. One table maps a method key to its images, identifiers and label, and both
 * the icons and the buttons are built from it. A tap ends in the slice's onMethod with the method
 * key; a button in the list closes the list before that. The list is built afresh at each opening,
 * as a dialog on a wide window and as a bottom sheet otherwise.
 */
#include "shared/modules/login/login_other_methods.h"

#include "shared/base/layout_builder.h"
#include "shared/base/responsive_utils.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/dialog_route.h"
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

// How a method appears: its icon in the row and its button in the more-methods list.
struct MethodLook {
    const char* method;
    const char* image;  // none: the account's composite icon
    const char* iconId;
    const char* labelKey;
    // A path for the button, where image is a bare file name for loginIcon; without it the button
    // has no icon.
    const char* buttonIcon;
    const char* buttonId;  // none: "login.more.button." and the method
};

// The order here has no effect on the screen, which follows the shown and rest lists. A new method
// needs a row whose key equals the string used in those lists.
constexpr MethodLook kMethodLooks[] = {
    {"phone", "login_phone.png", "login.more.phone", "phoneLogin", nullptr, "login.more.phone"},
    {"email", "login_email.png", "login.more.email", "emailLogin", nullptr, "login.more.email"},
    {"apple", "login_apple.png", "login.icon.apple", "appleLogin", "packages/shared/assets/icons/login_apple_two.png",
     nullptr},
    {"google", "login_google.png", "login.icon.google", "googleLogin",
     "packages/shared/assets/icons/login_google_two.png", nullptr},
    {"account", nullptr, "login.more.username", "accountLogin", "packages/shared/assets/icons/login_account.png",
     "login.more.username"},
};

// The result points into the constant table, so it stays valid for the whole run; a key that is
// not in the table gives null.
const MethodLook* lookOf(const QString& method) {
    for (const MethodLook& look : kMethodLooks)
        if (method == QLatin1String(look.method)) return &look;
    return nullptr;
}

// One full-width button of the more-methods list; it closes the list first.
QWidget* makeMoreButton(const QString& method, const std::function<void(const QString&)>& onMethod,
                        std::function<void()> close) {
    const MethodLook* look = lookOf(method);
    if (!look) return nullptr;
    AppVexaButtonParams bp;
    bp.text = kit::tr(QString::fromLatin1(look->labelKey));
    bp.variant = QStringLiteral("toolbar-buttonSet-copy");
    if (look->buttonIcon) bp.icon = QString::fromLatin1(look->buttonIcon);
    bp.height = 44;
    bp.semanticIdentifier =
        look->buttonId ? QString::fromLatin1(look->buttonId) : QStringLiteral("login.more.button.") + method;
    // Captured by value: onMethod is a reference into the slice of the row, and the row may be
    // gone by the time the button is pressed.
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
    // The stretch here and the one added after the last icon share the spare width, which keeps
    // the icons centred.
    layout::Row icons{layout::Stretch{}};
    icons.spacing(16);
    for (const QString& m : slice_.shown) icons.add(makeMethodIcon(m));
    // With nothing in rest the list would be empty, so its icon is left out.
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
    const MethodLook* look = lookOf(method);
    if (!look) return nullptr;
    const QString id = QString::fromLatin1(look->iconId);
    const int size = slice_.iconSize;
    auto* area = new LoginTapArea(id, [onMethod = slice_.onMethod, method] {
        if (onMethod) onMethod(method);
    });
    area->setFixedSize(size, size);
    if (!look->image) {
        // The background is created before the figure, and later siblings are stacked on top, so
        // this order keeps the figure visible.
        loginIcon(QStringLiteral("login_bg.png"), QSize(size, size), {}, area);
        // At the default size of 48 the figure is int(22.08) = 22 pixels wide and sits at (48 -
        // 22) / 2 = 13 from the left and top.
        const int inner = int(size * 0.46);
        QLabel* fg = loginIcon(QStringLiteral("login_account_two.png"), QSize(inner, inner), {}, area);
        fg->move((size - inner) / 2, (size - inner) / 2);
    } else {
        loginIcon(QString::fromLatin1(look->image), QSize(size, size), {}, area);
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
    // The minimums keep the dots visible on small icons. Size 48 gives 22 by 3 at offset (13, 22);
    // size 30 would give 13 by 2 and is raised to 16 by 3.
    const int w = std::max(16, int(size * 0.46));
    const int h = std::max(3, int(size * 0.08));
    QLabel* dots = loginIcon(QStringLiteral("login_ellipsis.png"), QSize(w, h), {}, area);
    dots->move((size - w) / 2, (size - h) / 2);
    return area;
}

void LoginOtherMethods::showMoreLoginMethods() {
    // Without an overlay layer for this widget there is nowhere to show the list, and the tap does
    // nothing.
    QPointer<kit::OverlayLayer> layer = overlayFor(this);
    if (!layer) return;
    const bool wide = ResponsiveUtils::isPad(this);
    auto* card = new LoginDialogCard(wide ? 320 : std::max(320, window() ? window()->width() : 320));
    card->setObjectName(QStringLiteral("login.more.dialog"));
    card->setAccessibleName(card->objectName());
    QPointer<QWidget> guard(card);
    // Holds guarded pointers, because the card or the layer can be destroyed before a button runs
    // this; a second call after the card is gone has no effect.
    auto close = [guard, layer] {
        if (guard && layer) layer->closeDialog(guard);
    };
    layout::Row head;
    // Balances the 20-pixel close icon added at the other end, so that the title stays in the
    // middle of the card.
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
        // A press outside the card does not dismiss the dialog, which is why the wide header
        // carries its own close icon.
        options.barrierDismissible = false;
        layer->openDialog(card, options);
    } else {
        card->setFixedWidth(window() ? window()->width() : 384);
        // The lambda captures nothing and takes the layer and card as parameters: a coroutine
        // keeps copies of its parameters in its frame, while captures would die with the temporary
        // lambda at the end of this statement.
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
