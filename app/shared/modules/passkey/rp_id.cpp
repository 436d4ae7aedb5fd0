/*
 * Decides whether a relying party id may be used with a given host: equal names pass at once, and
 * a broader name must also get past the public suffix list.
 */
#include "shared/modules/passkey/rp_id.h"

#include <QHostAddress>

#include <libpsl.h>

namespace doro {

namespace {

const psl_ctx_t* publicSuffixes() {
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return ctx;
}

}  // namespace

bool isAcceptableRpId(const QString& rpId, const QString& domain) {
    const QString rp = rpId.trimmed().toLower();
    const QString host = domain.trimmed().toLower();
    if (rp.isEmpty() || host.isEmpty()) return false;
    if (rp == host) return true;
    QHostAddress address;
    if (address.setAddress(host) || address.setAddress(rp)) return false;
    // The leading dot keeps the match on a label border: for host "a.example.com" the id
    // "example.com" passes here and "ample.com" fails.
    if (!host.endsWith(QLatin1Char('.') + rp)) return false;
    const psl_ctx_t* psl = publicSuffixes();
    // Without a suffix list a broader name cannot be judged and is refused.
    if (!psl) return false;
    const QByteArray name = rp.toUtf8();
    return psl_is_public_suffix(psl, name.constData()) == 0;
}

}  // namespace doro
