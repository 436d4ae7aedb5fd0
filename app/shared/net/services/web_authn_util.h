#pragma once

#include <QString>

namespace net {

class WebAuthnUtil {
public:
    WebAuthnUtil() = delete;
    // The relying-party id of `managerAddress`: without a trailing ":<port>" (only when what
    // follows the last colon is a number).
    static QString domain(const QString& managerAddress);
};

}  // namespace net
