#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace local_auth {

inline constexpr const char* kLocalAuthChannel = "doro/local_auth";
// The polkit action that asks the user to prove they are themselves.
inline constexpr const char* kAuthSelfAction = "org.doro.client.auth_self";

// The operating system's check of the user at the computer.
class LocalAuthBackend {
public:
    enum class Result { verified, denied, unavailable };
    virtual ~LocalAuthBackend() = default;
    // Whether a check can run at all (the service answers and knows the action).
    virtual void canVerify(std::function<void(bool)> done) = 0;
    virtual void verify(const QString& reason, std::function<void(Result)> done) = 0;
};

// The polkit authority on the system bus, for kAuthSelfAction, with this process as the subject.
std::unique_ptr<LocalAuthBackend> makeLocalAuthBackend(QObject* owner);

// The channel "doro/local_auth": "canVerify" answers a bool; "verify" ({"reason", "title"})
// answers true, or the error "UserCancelled" when the check was dismissed or denied, or
// "NotAvailable" when nothing can check.
class LocalAuthPlugin : public QObject {
    Q_OBJECT
public:
    LocalAuthPlugin(engine::BinaryMessenger* messenger, std::unique_ptr<LocalAuthBackend> backend,
                    QObject* parent = nullptr);
    ~LocalAuthPlugin() override;

private:
    void onCall(const engine::MethodCall& call, const engine::MethodResult& result);

    engine::MethodChannel channel_;
    std::unique_ptr<LocalAuthBackend> backend_;
};

void registerLocalAuthPlugin(engine::PluginRegistrar* registrar);

}  // namespace local_auth
