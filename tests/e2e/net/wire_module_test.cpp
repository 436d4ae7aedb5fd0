// The wire module as the app module loads it: from its file, on a thread of its own, then a call
// through it; and the error every call meets when it cannot be loaded.
#include "net_fixture.h"

#include "shared/net/doro_client_stub.h"
#include "shared/net/manager_wire.h"

#include "kit/log.h"

#include <QDir>

using namespace nettest;

namespace {

// Paths are given relative to DORO_OUT_DIR, so the tests load what the build put there.
QString outFile(const char* name) { return QDir(qEnvironmentVariable("DORO_OUT_DIR")).filePath(name); }

TEST(WireModule, LoadedFromItsFileItCarriesACall) {
    auto manager = std::make_unique<FakeManager>();
    ASSERT_TRUE(manager->start());
    net::WireLoader loader(outFile("data/doro_wire"));
    // Constructing the loader loads nothing; loaded() stays null until a load has succeeded.
    EXPECT_EQ(loader.loaded(), nullptr);
    loader.start();
    net::wire::Library* library = nullptr;
    // waitError reports only an error, so this wrapper stores the awaited pointer in a local. A
    // coroutine lambda's captures live in the lambda object, not in the coroutine frame, so it has
    // a name and outlives the wait.
    auto load = [&]() -> QCoro::Task<> { library = co_await loader.library(); };
    ASSERT_FALSE(waitError(load()).has_value());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(loader.loaded(), library);

    net::wire::ChannelSettings settings;
    settings.target = manager->address();
    auto channel =
        std::make_shared<net::ManagedChannel>("127.0.0.1", manager->port(), false, library->createChannel(settings));
    net::DoroClientStub stub(channel);
    EXPECT_FALSE(waitError(stub.ping(pb::Empty())).has_value());
    // The count on the manager's side shows that the ping really travelled through the module's
    // channel, once.
    EXPECT_EQ(manager->calls("Ping").size(), 1u);
}

TEST(WireModule, AModuleThatCannotBeLoadedFailsEveryCallWithItsReason) {
    struct Case {
        const char* what;
        QString path;
        QString reason;  // a part of the error
    };
    // Each reason is only a fragment, matched after the common prefix, since the rest of the text
    // may hold paths of the machine.
    const Case cases[] = {
        {"no such file", outFile("data/no_such_wire"), "no_such_wire"},
        {"a library without the entry", outFile("libdoro_engine"), "has no entry doro_manager_wire"},
        {"a module of another interface version", QStringLiteral(DORO_OTHER_ABI_WIRE),
         QStringLiteral("is built for wire ABI version %1, this program for version %2")
             .arg(net::wire::Library::kAbiVersion + 1)
             .arg(net::wire::Library::kAbiVersion)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::WireLoader loader(c.path);
        // The second attempt asks the same loader again: a failed load must give the full reason
        // to later callers too, not just to the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::optional<net::NetError> error = waitError(loader.library());
            ASSERT_TRUE(error.has_value());
            EXPECT_TRUE(error->message().startsWith("cannot load the manager wire: "))
                << error->message().toStdString();
            EXPECT_TRUE(error->message().contains(c.reason)) << error->message().toStdString();
        }
        EXPECT_EQ(loader.loaded(), nullptr);
    }
}

TEST(WireModule, AModuleOfAnotherInterfaceVersionIsRefusedWithALogLine) {
    QStringList warnings;
    // The sink writes into the local list by reference, so it has to be removed before the test
    // returns.
    kit::setLogSink([&](kit::LogLevel level, const QString&, const QString& message) {
        if (level == kit::LogLevel::Warning) warnings << message;
    });
    net::WireLoader loader(QStringLiteral(DORO_OTHER_ABI_WIRE));
    const bool failed = waitError(loader.library()).has_value();
    kit::setLogSink({});
    EXPECT_TRUE(failed);
    // Comparing the whole list also checks the number: one failed load gives exactly one warning.
    EXPECT_EQ(warnings, QStringList{QStringLiteral("cannot load the manager wire: %1 is built for wire ABI version %2, "
                                                   "this program for version %3")
                                        .arg(QStringLiteral(DORO_OTHER_ABI_WIRE))
                                        .arg(net::wire::Library::kAbiVersion + 1)
                                        .arg(net::wire::Library::kAbiVersion)});
}

}  // namespace
