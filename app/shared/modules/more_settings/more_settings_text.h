#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace doro {

// The host of a manager address, cut at its port separator: "[2001:db8::1]:7926" gives
// "[2001:db8::1]", "a.example:7926" gives "a.example"; an address without a port (a bare IPv6
// address among them) stays whole.
QString managerHostForDisplay(const QString& address);

// The agreement pages on the agreement web host, with "?lang=" and `lang`.
QUrl userAgreementUrl(const QString& lang);
QUrl privacyPolicyUrl(const QString& lang);
// The agreement web host (scheme and host), a build setting.
QString agreementWebHost();

// A text's one-line width.
using TextWidth = std::function<double(const QString&)>;

// The lines of `text` inside `maxWidth`: one line when it fits (width + 8 within maxWidth) or the
// width is unusable; otherwise broken at dots, every line after the first beginning with ".",
// a line closed when the next piece would pass maxWidth - 12.
QStringList wrapAtDots(const QString& text, double maxWidth, const TextWidth& width);

// Where the manager-address tip goes: as wide as the row, its left clamped to the screen, 2 below
// the label; the arrow under the middle of the "Details" text, kept 8 from either end.
struct ManagerAddressTipGeometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int arrowOffset = 0;
};
ManagerAddressTipGeometry managerAddressTipGeometry(const QRect& row, const QRect& label, const QRect& details,
                                                    int screenWidth);

}  // namespace doro
