#include "kit/deps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

namespace {

QStringList g_events;

class Service : public kit::Lifecycle {
public:
    explicit Service(QString name) : name(std::move(name)) {}
    ~Service() override { g_events << "destroyed " + name; }
    void onInit() override { g_events << "init " + name; }
    void onClose() override { g_events << "close " + name; }
    QString name;
};

class Api {
public:
    virtual ~Api() = default;
    virtual QString hello() const = 0;
};

class ApiImpl : public Api, public kit::Lifecycle {
public:
    QString hello() const override { return "hi"; }
    void onInit() override { g_events << "init api"; }
};

class DepsTest : public ::testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
    void TearDown() override {
        deps.reset();
        QCoreApplication::processEvents();
    }
    kit::Deps deps;
};

TEST_F(DepsTest, PutStartsAtOnceAndFindReturnsTheSameObject) {
    Service* s = deps.put(std::make_shared<Service>("a"));
    EXPECT_EQ(g_events, QStringList{"init a"});
    EXPECT_EQ(deps.find<Service>(), s);
    EXPECT_TRUE(deps.isRegistered<Service>());
    EXPECT_FALSE(deps.isRegistered<Service>("other"));
    EXPECT_THROW(deps.find<Service>("other"), kit::DepsError);
    EXPECT_EQ(deps.tryFind<Service>("other"), nullptr);
}

TEST_F(DepsTest, LazyEntryIsMadeAndStartedAtFirstFindOnly) {
    int made = 0;
    deps.lazyPut<Service>([&made] {
        ++made;
        return std::make_shared<Service>("lazy");
    });
    EXPECT_TRUE(deps.isRegistered<Service>());
    EXPECT_FALSE(deps.isPrepared<Service>());
    EXPECT_EQ(made, 0);
    Service* first = deps.find<Service>();
    Service* second = deps.find<Service>();
    EXPECT_EQ(first, second);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(g_events, QStringList{"init lazy"});
}

TEST_F(DepsTest, RemoveRunsCloseHookAndReleasesLater) {
    deps.put(std::make_shared<Service>("a"), "tag1");
    EXPECT_TRUE(deps.remove<Service>("tag1"));
    EXPECT_EQ(g_events, (QStringList{"init a", "close a"}));
    EXPECT_FALSE(deps.isRegistered<Service>("tag1"));
    EXPECT_EQ(deps.tryFind<Service>("tag1"), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(g_events.last(), "destroyed a");
    EXPECT_FALSE(deps.remove<Service>("tag1"));
}

TEST_F(DepsTest, PermanentEntriesStayAndCannotBeReplaced) {
    deps.put(std::make_shared<Service>("p"), {}, true);
    EXPECT_FALSE(deps.remove<Service>());
    EXPECT_TRUE(deps.isRegistered<Service>());
    EXPECT_THROW(deps.put(std::make_shared<Service>("q")), kit::DepsError);
    EXPECT_TRUE(deps.remove<Service>({}, true));
}

TEST_F(DepsTest, ReplacingANonPermanentEntryClosesTheOldOne) {
    deps.put(std::make_shared<Service>("a"));
    deps.put(std::make_shared<Service>("b"));
    EXPECT_EQ(g_events, (QStringList{"init a", "close a", "init b"}));
    EXPECT_EQ(deps.find<Service>()->name, "b");
}

TEST_F(DepsTest, RegistrationUnderAnInterfaceFindsHooksOfTheImplementation) {
    deps.put<Api>(std::make_shared<ApiImpl>());
    EXPECT_EQ(g_events, QStringList{"init api"});
    EXPECT_EQ(deps.find<Api>()->hello(), "hi");
    EXPECT_FALSE(deps.isRegistered<ApiImpl>());
}

TEST_F(DepsTest, LazyFactoryMayLookUpEarlierRegistrations) {
    deps.put(std::make_shared<Service>("base"));
    deps.lazyPut<Api>([this] {
        EXPECT_NE(deps.find<Service>(), nullptr);
        return std::make_shared<ApiImpl>();
    });
    EXPECT_EQ(deps.find<Api>()->hello(), "hi");
}

TEST_F(DepsTest, ResetClosesInReverseOrder) {
    deps.put(std::make_shared<Service>("first"), "1", true);
    deps.put(std::make_shared<Service>("second"), "2");
    g_events.clear();
    deps.reset();
    EXPECT_EQ(g_events, (QStringList{"close second", "close first"}));
    EXPECT_EQ(deps.size(), 0);
}

// A lazy entry counts as registered (and is not made by the check); a tagged one does not.
TEST_F(DepsTest, MissingNamesTheUnregisteredInTheOrderAsked) {
    EXPECT_EQ((deps.missing<Service, Api>()), (QStringList{"Service", "Api"}));
    deps.lazyPut<Service>([] { return std::make_shared<Service>("lazy"); });
    deps.put<Api>(std::make_shared<ApiImpl>(), "tagged");
    EXPECT_EQ((deps.missing<Service, Api>()), QStringList{"Api"});
    EXPECT_FALSE(deps.isPrepared<Service>());
    deps.put<Api>(std::make_shared<ApiImpl>());
    EXPECT_TRUE((deps.missing<Service, Api>()).isEmpty());
}

TEST(TypeName, ShortNameDropsNamespaces) {
    EXPECT_EQ(kit::typeName<kit::Deps>(), "Deps");
    EXPECT_EQ(kit::typeName<int>(), "int");
}

}  // namespace
