/*
 * Builds the starting point the repository tests share: a fake manager already joined, two
 * repositories sending through one client, and log capture. The order in SetUp matters, since
 * joining needs a running manager, and the calls it causes are wiped before a test counts its own.
 */
#pragma once

#include "net_fixture.h"
#include "temp_store.h"

#include "shared/models/user_model.h"
#include "shared/net/repositories/login_repository.h"
#include "shared/net/repositories/user_repository.h"

#include "kit/log.h"

#include <QStringList>

#include <memory>

namespace repostest {

using namespace nettest;

// A joined fake manager, both repositories on the test's client, a real key-value store and the
// API log's lines.
class ReposFixture : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        ASSERT_TRUE(store.isOpen());
        manager = startManager();
        ASSERT_EQ(join(*manager), net::GrpcInitErrorType::success);
        manager->clearCalls();
        users = std::make_unique<net::UserRepository>(client.get());
        logins = std::make_unique<net::LoginRepository>(client.get());
        // The sink captures this fixture, so TearDown takes it out before the lists it writes to
        // are destroyed.
        kit::setLogSink([this](kit::LogLevel, const QString& tag, const QString& message) {
            if (tag == QLatin1String("ApiLogger")) apiLog << message;
            allLog << message;
        });
    }

    void TearDown() override {
        kit::setLogSink({});
        NetFixture::TearDown();
    }

    TempStore store;
    std::unique_ptr<FakeManager> manager;
    std::unique_ptr<net::UserRepository> users;
    std::unique_ptr<net::LoginRepository> logins;
    QStringList apiLog;
    QStringList allLog;  // every line, any tag
};

}  // namespace repostest
