/*
 * Puts the account services on top of the repository fixture and hands them fakes for the ports
 * they use. The fakes record what they are told and give answers the test chooses; sign-ins stay
 * open until they are completed or cancelled. The services are built on the model, the
 * repositories and the fakes, so they are created last and released first.
 */
#pragma once

#include "pump.h"
#include "repos_fixture.h"

#include "shared/net/services/account_ports.h"
#include "shared/net/services/device_service.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"

#include "kit/async.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <stdexcept>

namespace repostest {

class FakePasskeys : public net::LocalPasskeyStore {
public:
    // nullopt makes the lookup itself return nullopt, which is distinct from an empty set, where
    // the lookup works and finds nothing. With cred-2 here and cred-1 and cred-2 asked for, the
    // result is cred-2.
    std::optional<QSet<QString>> local = QSet<QString>{};
    QStringList renames;
    QCoro::Task<std::optional<QSet<QString>>> matchingLocalCredentialIds(QStringList ids, QString) override {
        if (!local) co_return std::nullopt;
        QSet<QString> out;
        for (const QString& id : ids)
            if (local->contains(id)) out.insert(id);
        co_return out;
    }
    QCoro::Task<> updateMyUsername(QString name) override {
        renames << name;
        co_return;
    }
};

class FakeAccess : public net::AccessControlSink {
public:
    int updates = 0;
    // Starts at -1, so a test can tell an update with 0 used from no update at all.
    qint64 trafficUsed = -1;
    void applyUserAccess(const UserInfo& user) override {
        ++updates;
        trafficUsed = user.access.trafficUsed;
    }
};

// Each signIn() waits until the test answers it.
class FakeGoogle : public net::GoogleAuthService {
public:
    QList<kit::Completer<std::optional<net::GoogleSignInAccount>>> pending;
    QCoro::Task<std::optional<net::GoogleSignInAccount>> signIn() override {
        // The list holds a copy of the completer, and completing that copy must wake the coroutine
        // waiting on this one.
        kit::Completer<std::optional<net::GoogleSignInAccount>> c;
        pending << c;
        co_return co_await c;
    }
};

class FakeApple : public net::AppleSignIn {
public:
    QList<kit::Completer<std::optional<QString>>> pending;
    int cancels = 0;
    QCoro::Task<std::optional<QString>> signIn(QString, QString) override {
        kit::Completer<std::optional<QString>> c;
        pending << c;
        co_return co_await c;
    }
    void cancelAllPending() override {
        ++cancels;
        for (auto& c : pending) c.completeError(std::make_exception_ptr(std::runtime_error("其他登录已完成")));
        // Emptied once each waiting sign-in has its error, so a second cancel doesn't complete
        // them again.
        pending.clear();
    }
};

class FakeTestCodeDialog : public net::TestCodeDialog {
public:
    QStringList shown;
    void show(const QString& code) override { shown << code; }
};

// The services over the fixture's client and a fresh user model.
class ServicesFixture : public ReposFixture {
protected:
    void SetUp() override {
        ReposFixture::SetUp();
        model = std::make_unique<UserModel>();
        net::UserServicePorts ports;
        ports.passkeys = &passkeys;
        ports.accessControl = &access;
        ports.google = &google;
        ports.apple = &apple;
        userService = std::make_unique<net::UserService>(*model, *users, client.get(), &fake, ports);
        deviceService = std::make_unique<net::DeviceService>(*model, *users);
    }

    void TearDown() override {
        // The services go before the model and the base fixture they were built on.
        userService.reset();
        deviceService.reset();
        model.reset();
        ReposFixture::TearDown();
    }

    // Runs the event loop until `done` or the call's own deadlines have long passed.
    static void pumpUntil(const std::function<bool()>& done) { dorotest::pumpUntil(done, 15000); }

    static std::shared_ptr<pb::User::Info> user(const std::string& name) {
        auto u = std::make_shared<pb::User::Info>();
        u->set_username(name);
        u->set_account_id("acc-1");
        // Differs from the username, so a test sees which of the two was stored.
        u->set_display_name("Display " + name);
        return u;
    }

    FakePasskeys passkeys;
    FakeAccess access;
    FakeGoogle google;
    FakeApple apple;
    std::unique_ptr<UserModel> model;
    std::unique_ptr<net::UserService> userService;
    std::unique_ptr<net::DeviceService> deviceService;
};

}  // namespace repostest
