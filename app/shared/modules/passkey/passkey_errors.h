#pragma once

#include <QString>

#include <stdexcept>

namespace doro {

// The authenticator could not make the credential (bad options, no secure store, a store error).
class CredentialCreationError : public std::runtime_error {
public:
    explicit CredentialCreationError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The platform refused: "UserCancelled" (the prompt was closed or verification denied),
// "NotAvailable" (the user cannot be verified on this computer).
class PasskeyPlatformError : public std::runtime_error {
public:
    PasskeyPlatformError(QString code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

// Authenticator data or a public key that cannot be read.
class PasskeyParseError : public std::runtime_error {
public:
    explicit PasskeyParseError(const char* message) : std::runtime_error(message) {}
};

}  // namespace doro
