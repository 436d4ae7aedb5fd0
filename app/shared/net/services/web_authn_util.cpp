/*
 * Cuts a numeric port off a manager address: "host:443" gives "host", while "host", "host:" and
 * "host:abc" come back unchanged.
 */
#include "shared/net/services/web_authn_util.h"

namespace net {

QString WebAuthnUtil::domain(const QString& managerAddress) {
    const qsizetype colon = managerAddress.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return managerAddress;
    bool isNumber = false;
    managerAddress.mid(colon + 1).toLongLong(&isNumber);
    return isNumber ? managerAddress.left(colon) : managerAddress;
}

}  // namespace net
