/*
 * Replaces the shared model storage with closures over one hash map, so models under test read and
 * write keys in memory; the constructor installs the closures and the destructor puts an empty set
 * back.
 */
#pragma once

#include "shared/models/model_storage.h"

#include <QHash>
#include <QString>

// An in-memory stand-in for the stored keys, installed for the lifetime of a test.
struct FakeModelStorage {
    QHash<QString, QString> values;

    FakeModelStorage() {
        ModelStorage s;
        // value() gives an empty string for an absent key, so a missing and an empty serial number
        // both fall back to the device id.
        s.getDeviceSerialNumber = [this] {
            const QString current = values.value(QStringLiteral("deviceSerialNumberKey"));
            return current.isEmpty() ? values.value(QStringLiteral("deviceIdKey")) : current;
        };
        s.setDeviceSerialNumber = [this](const QString& v) { values[QStringLiteral("deviceSerialNumberKey")] = v; };
        s.getUser = [this] { return values.value(QStringLiteral("user_name")); };
        s.getAccessToken = [this] { return values.value(QStringLiteral("accessToken")); };
        s.setAccessToken = [this](const QString& v) { values[QStringLiteral("accessToken")] = v; };
        s.setRefreshToken = [this](const QString& v) { values[QStringLiteral("refreshToken")] = v; };
        ModelStorage::set(std::move(s));
    }
    ~FakeModelStorage() { ModelStorage::set({}); }
    // The installed closures capture this, so a copy would share none of the installed state.
    FakeModelStorage(const FakeModelStorage&) = delete;
    FakeModelStorage& operator=(const FakeModelStorage&) = delete;
};
