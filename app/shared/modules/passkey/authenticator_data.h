#pragma once

#include <QByteArray>

#include <optional>

namespace doro {

// The public key of an attested credential: its COSE algorithm (0 when the key names none) and
// the key bytes (the uncompressed EC point for ES256, the modulus for RS256, else the COSE key).
struct ParsedPublicKey {
    qint64 publicKeyAlgorithm = 0;
    std::optional<QByteArray> publicKey;
};

// Reads the attested public key out of WebAuthn authenticator data. Throws PasskeyParseError
// when the data is shorter than 55 bytes, its credential id runs past the end, the attested
// credential data flag (0x40) is clear, or the key cannot be read.
ParsedPublicKey parseAuthData(const QByteArray& authData);

// Reads a COSE key (CBOR map; labels as integers or as their decimal text). Throws
// PasskeyParseError when the bytes are no CBOR map or a member is not a byte string.
ParsedPublicKey parseCredentialPublicKey(const QByteArray& cose);

}  // namespace doro
