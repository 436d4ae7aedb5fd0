// The checkout and billing-portal addresses and the product currency codes the manager answers.
#include "fuzz_check.h"
#include "shared/common/subscription/subscription_type.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (doro::isAllowedPaymentUrl(url)) {
        // Opened means https, no credentials, and a host of the list (or below one).
        FUZZ_CHECK(url.scheme().toLower() == QLatin1String("https"));
        FUZZ_CHECK(url.userInfo().isEmpty());
        bool listed = false;
        const QString host = url.host().toLower();
        for (const QString& allowed : doro::paymentHostAllowList())
            listed = listed || host == allowed || host.endsWith(QLatin1Char('.') + allowed);
        FUZZ_CHECK(listed);
    }
    // A code ICU does not know shows as written.
    const QString symbol = doro::currencySymbol(text);
    FUZZ_CHECK(!symbol.isEmpty() || text.trimmed().isEmpty());
    const int digits = doro::currencyMinorDigits(text);
    FUZZ_CHECK(digits >= 0 && digits <= 9);
    return 0;
}
