#pragma once

#include <QString>

#include <functional>

// The stored keys the models read and write ("deviceSerialNumberKey" with its older fallback
// "deviceIdKey", "user_name", "accessToken", "refreshToken"). Unset accessors read as "" and
// write nothing.
struct ModelStorage {
    std::function<QString()> getDeviceSerialNumber;
    std::function<void(const QString&)> setDeviceSerialNumber;
    std::function<QString()> getUser;
    std::function<QString()> getAccessToken;
    std::function<void(const QString&)> setAccessToken;
    std::function<void(const QString&)> setRefreshToken;

    static ModelStorage& instance();
    static void set(ModelStorage storage);

    QString deviceSerialNumber() const { return getDeviceSerialNumber ? getDeviceSerialNumber() : QString(); }
    void storeDeviceSerialNumber(const QString& id) const {
        if (setDeviceSerialNumber) setDeviceSerialNumber(id);
    }
    QString user() const { return getUser ? getUser() : QString(); }
    QString accessToken() const { return getAccessToken ? getAccessToken() : QString(); }
    void storeTokens(const QString& access, const QString& refresh) const {
        if (setAccessToken) setAccessToken(access);
        if (setRefreshToken) setRefreshToken(refresh);
    }
};
