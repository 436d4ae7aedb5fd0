/*
 * Stateless helpers that cut and wrap a manager address, build the agreement links and place the
 * address tip. Text widths come in through a function, so wrapping needs no font or widget.
 */
#include "shared/modules/more_settings/more_settings_text.h"

#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace doro {

QString managerHostForDisplay(const QString& address) {
    const QString a = address.trimmed();
    // Handled before colons are counted, since those inside the brackets belong to the address.
    // Without a closing bracket the text stays whole.
    if (a.startsWith(QLatin1Char('['))) {
        const qsizetype close = a.indexOf(QLatin1Char(']'));
        return close < 0 ? a : a.left(close + 1);
    }
    // More than one ":" without brackets is an IPv6 address without a port.
    if (a.count(QLatin1Char(':')) != 1) return a;
    return a.left(a.indexOf(QLatin1Char(':')));
}

QString agreementWebHost() { return QStringLiteral(DORO_AGREEMENT_WEB_HOST); }

namespace {
QUrl agreementPage(const QString& path, const QString& lang) {
    QUrl url(agreementWebHost() + path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lang"), lang);
    url.setQuery(query);
    return url;
}
}  // namespace

QUrl userAgreementUrl(const QString& lang) {
    return agreementPage(QStringLiteral("/service/doro/manager/user-agreement/h5"), lang);
}

QUrl privacyPolicyUrl(const QString& lang) {
    return agreementPage(QStringLiteral("/service/doro/manager/privacy-policy/h5"), lang);
}

// At 10 per character and a maxWidth of 100 the limit is 88, so "aaaa.bbbb.cc" gives "aaaa" and
// ".bbbb.cc".
QStringList wrapAtDots(const QString& text, double maxWidth, const TextWidth& width) {
    if (!(maxWidth > 0) || !std::isfinite(maxWidth) || width(text) + 8 <= maxWidth) return {text};
    const QStringList parts = text.split(QLatin1Char('.'));
    const double limit = maxWidth - 12;
    if (parts.size() < 2 || !(limit > 0)) return {text};
    QStringList lines;
    QString current;
    for (int i = 0; i < parts.size(); ++i) {
        const QString piece = i == 0 ? parts[i] : QLatin1Char('.') + parts[i];
        // A piece wider than the limit is not split and keeps its full width.
        if (!current.isEmpty() && width(current + piece) > limit) {
            lines << current;
            current = piece;
        } else {
            current += piece;
        }
    }
    if (!current.isEmpty()) lines << current;
    return lines;
}

ManagerAddressTipGeometry managerAddressTipGeometry(const QRect& row, const QRect& label, const QRect& details,
                                                    int screenWidth) {
    ManagerAddressTipGeometry g;
    g.width = row.width();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    g.left = std::clamp(row.left(), 0, std::max(0, screenWidth - g.width));
    g.top = label.bottom() + 1 + 2;
    // Half the arrow's width is 7: details at 300, 28 wide, with g.left 0, give 307.
    const int offset = details.left() - g.left + details.width() / 2 - 7;
    g.arrowOffset = std::clamp(offset, 8, std::max(8, g.width - 14 - 8));
    return g;
}

}  // namespace doro
