#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A client WireGuard key pair, both keys standard base64 of 32 bytes.
struct WireGuardKeyPair {
    QString privateKey;
    QString publicKey;
};

// A new X25519 key pair: 32 bytes from the secure random source, clamped, and the public key
// derived from them. Throws std::runtime_error when the random source or the derivation fails.
WireGuardKeyPair generateWireGuardKeyPair();

// The X25519 public key of a 32-byte private key (clamped as the standard requires); none for a
// key of another length or when the derivation fails.
std::optional<QByteArray> x25519PublicKey(const QByteArray& privateKey);
