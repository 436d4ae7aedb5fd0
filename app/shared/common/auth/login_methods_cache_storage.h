#pragma once

#include "shared/models/login_methods.h"
#include "shared/models/manager_config.h"

#include <QString>

#include <optional>

// The last known login methods of every manager address, in the default key-value container
// under "login_methods_cache_<address trimmed, lower case>".
class LoginMethodsCacheStorage {
public:
    LoginMethodsCacheStorage() = delete;

    static constexpr const char* kKeyPrefix = "login_methods_cache_";

    // None for an address that is empty after trimming.
    static std::optional<QString> cacheKey(const QString& address);
    // Unknown methods have no number and are left out.
    static void write(const QString& address, const LoginMethods& methods);
    // Numbers the client does not know are left out of the methods.
    static std::optional<LoginMethods> read(const QString& address);
};

// The manager configuration's cache of the login methods, kept by LoginMethodsCacheStorage.
class StoredLoginMethodsCache final : public LoginMethodsCache {
public:
    std::optional<GlobalConfig_LoginMethods> read(const QString& address) const override {
        return LoginMethodsCacheStorage::read(address);
    }
    void write(const QString& address, const GlobalConfig_LoginMethods& methods) override {
        LoginMethodsCacheStorage::write(address, methods);
    }
};
