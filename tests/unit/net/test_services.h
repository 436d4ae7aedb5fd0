/*
 * Answers for the manager client's collaborators from one object, so that a test can set tokens or
 * language, run the code and read tokens and toasts back. The connection, configuration and
 * version parts give constant answers and keep nothing. services() puts plain pointers to this
 * object into a NetServices set, so the object has to outlive each set it hands out.
 */
#pragma once

#include "shared/net/net_services.h"

#include <QStringList>

#include <optional>

namespace nettest {

// Every collaborator of the manager client, answering from plain fields.
class TestServices : public net::TokenStore,
                     public net::ConnectionMemory,
                     public net::ManagerConfigLoader,
                     public net::VersionGate,
                     public net::LanguageInfo,
                     public net::ErrorToast {
public:
    QString access, refresh;
    QString languageSetting = QStringLiteral("en");
    bool chinese = false;
    QString device = QStringLiteral("en");
    QStringList toasts;

    QString accessToken() const override { return access; }
    QString refreshToken() const override { return refresh; }
    void updateTokens(const QString& a, const QString& r) override {
        access = a;
        refresh = r;
    }
    // Nothing is ever remembered: setUseTls drops its value, so each host stays undecided.
    std::optional<bool> useTls(const QString&) const override { return std::nullopt; }
    void setUseTls(const QString&, bool) override {}
    QString lastConnection() const override { return {}; }
    // co_return makes this a coroutine that completes at once without loading anything.
    QCoro::Task<> load(QString) override { co_return; }
    QString appVersion() const override { return QStringLiteral("1.0.0"); }
    std::optional<net::VersionLimits> limits() const override { return std::nullopt; }
    net::GrpcInitErrorType verdict(const QString&, const net::VersionLimits&) const override {
        return net::GrpcInitErrorType::compatible;
    }
    QString setting() const override { return languageSetting; }
    bool appIsChinese() const override { return chinese; }
    QString deviceLanguage() const override { return device; }
    // Returning the key lets a test compare shown text with the key itself, whatever the language.
    QString translate(const QString& key) const override { return key; }
    void show(const QString& text) override { toasts << text; }

    // The set as the client holds it, with the refusing stand-ins for what is not here.
    net::NetServices services() {
        net::NetServices s;
        s.tokens = this;
        s.connections = this;
        s.configLoader = this;
        s.versionGate = this;
        s.language = this;
        s.toast = this;
        // Comes after the assignments, since logout, mfaGate and versionDialog are still empty at
        // this point and get the refusing versions.
        return s.withFallbacks();
    }
};

}  // namespace nettest
