/*
 * Holds the conversions and checks the subscription code shares: plan to text and back, currency
 * display, price text and the test for payment addresses. Both currency functions first pass the
 * code through isoCode and knownToIcu and use a fallback if either says no. The functions keep no
 * state; the host list is read again for each address checked.
 */
#include "shared/common/subscription/subscription_type.h"

#include <QStringList>

#include <unicode/ucurr.h>

#include <cmath>

namespace doro {

QString subscriptionPlanText(SubscriptionPlan plan) {
    return plan == SubscriptionPlan::yearly ? QStringLiteral("yearly") : QStringLiteral("monthly");
}

SubscriptionPlan subscriptionPlanFromString(const QString& text) {
    return text.compare(QLatin1String("yearly"), Qt::CaseInsensitive) == 0 ? SubscriptionPlan::yearly
                                                                           : SubscriptionPlan::monthly;
}

namespace {

// The ISO code in ICU's form, none unless three ASCII letters.
bool isoCode(const QString& code, UChar out[4]) {
    const QString upper = code.trimmed().toUpper();
    if (upper.size() != 3) return false;
    for (int i = 0; i < 3; ++i) {
        const QChar c = upper[i];
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) return false;
        out[i] = c.unicode();
    }
    // ICU reads the code as a null-terminated string, hence the fourth element.
    out[3] = 0;
    return true;
}

// Whether ICU has data for the code (it answers the code itself for one it does not know).
bool knownToIcu(const UChar iso[4]) {
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoice = false;
    int32_t length = 0;
    // The long name is asked for because a symbol may equal its code even for a known currency:
    // CHF is shown as "CHF", but its long name differs.
    const UChar* name = ucurr_getName(iso, "en", UCURR_LONG_NAME, &isChoice, &length, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || !name) return false;
    return !(length == 3 && name[0] == iso[0] && name[1] == iso[1] && name[2] == iso[2]);
}

}  // namespace

QString currencySymbol(const QString& code) {
    UChar iso[4];
    // An unknown code comes back trimmed but in its own letter case, so "abc" stays "abc".
    if (!isoCode(code, iso) || !knownToIcu(iso)) return code.trimmed();
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoice = false;
    int32_t length = 0;
    const UChar* symbol = ucurr_getName(iso, "en", UCURR_NARROW_SYMBOL_NAME, &isChoice, &length, &status);
    if (U_FAILURE(status) || !symbol || length <= 0) return code.trimmed().toUpper();
    // UChar and QChar are both 16-bit UTF-16 units, which permits the cast. The QString copies the
    // text, so it does not depend on ICU's buffer.
    return QString(reinterpret_cast<const QChar*>(symbol), length);
}

int currencyMinorDigits(const QString& code) {
    UChar iso[4];
    if (!isoCode(code, iso) || !knownToIcu(iso)) return 2;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t digits = ucurr_getDefaultFractionDigits(iso, &status);
    // Zero is a valid answer, as for JPY; only a failure or a negative count falls back to 2.
    return U_FAILURE(status) || digits < 0 ? 2 : digits;
}

QString formatPlanPrice(double price) {
    // Infinity and NaN have no qint64 value, so they must leave before the cast below.
    if (!std::isfinite(price)) return QString();
    if (price == std::round(price)) return QString::number(static_cast<qint64>(std::round(price)));
    return QString::number(price, 'f', 2);
}

QStringList paymentHostAllowList() {
    QString list = qEnvironmentVariable("DORO_PAYMENT_HOSTS").trimmed();
    if (list.isEmpty()) list = QStringLiteral(DORO_PAYMENT_HOSTS);
    QStringList hosts;
    // Blank entries are dropped because an empty one would match every host ending in a dot.
    for (const QString& h : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!h.trimmed().isEmpty()) hosts << h.trimmed().toLower();
    return hosts;
}

bool isAllowedPaymentUrl(const QUrl& url) {
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return false;
    // Text before an "@" can make an address look as if it led to another host.
    if (!url.userInfo().isEmpty()) return false;
    const QString host = url.host().toLower();
    if (host.isEmpty()) return false;
    // The added dot keeps the match on a label boundary: with "shop.test" listed, "pay.shop.test"
    // passes and "myshop.test" does not. An empty list refuses every host.
    for (const QString& allowed : paymentHostAllowList())
        if (host == allowed || host.endsWith(QLatin1Char('.') + allowed)) return true;
    return false;
}

}  // namespace doro
