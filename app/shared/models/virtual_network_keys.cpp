#include "shared/models/virtual_network_keys.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kKeySize = 32;

void clamp(QByteArray& key) {
    key[0] = static_cast<char>(static_cast<unsigned char>(key[0]) & 248);
    key[31] = static_cast<char>((static_cast<unsigned char>(key[31]) & 127) | 64);
}

}  // namespace

std::optional<QByteArray> x25519PublicKey(const QByteArray& privateKey) {
    if (privateKey.size() != kKeySize) return std::nullopt;
    QByteArray clamped = privateKey;
    clamp(clamped);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                     reinterpret_cast<const unsigned char*>(clamped.constData()), kKeySize),
        &EVP_PKEY_free);
    clamped.fill('\0');
    if (!key) return std::nullopt;
    QByteArray pub(kKeySize, '\0');
    size_t length = kKeySize;
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(pub.data()), &length) != 1 ||
        length != kKeySize)
        return std::nullopt;
    return pub;
}

WireGuardKeyPair generateWireGuardKeyPair() {
    QByteArray secret(kKeySize, '\0');
    if (RAND_priv_bytes(reinterpret_cast<unsigned char*>(secret.data()), kKeySize) != 1)
        throw std::runtime_error("The secure random source failed");
    clamp(secret);
    const std::optional<QByteArray> pub = x25519PublicKey(secret);
    if (!pub) {
        secret.fill('\0');
        throw std::runtime_error("The X25519 public key could not be derived");
    }
    WireGuardKeyPair pair{QString::fromLatin1(secret.toBase64()), QString::fromLatin1(pub->toBase64())};
    secret.fill('\0');
    return pair;
}
