// Authenticator data and COSE keys, as an authenticator or a manager's answer gives them.
#include "fuzz_check.h"
#include "shared/modules/passkey/authenticator_data.h"
#include "shared/modules/passkey/passkey_errors.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (bool whole : {true, false}) {
        try {
            const doro::ParsedPublicKey key =
                whole ? doro::parseAuthData(bytes) : doro::parseCredentialPublicKey(bytes);
            // An ES256 key is always the uncompressed point of its two coordinates.
            if (key.publicKeyAlgorithm == -7 && key.publicKey) FUZZ_CHECK(key.publicKey->startsWith('\x04'));
            if (key.publicKey) FUZZ_CHECK(key.publicKey->size() <= bytes.size() + 1);
        } catch (const doro::PasskeyParseError&) {}
    }
    return 0;
}
