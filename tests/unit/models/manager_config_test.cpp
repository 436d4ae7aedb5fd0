/*
 * Runs ManagerConfig against a fake configuration source, a map-backed cache and a real
 * DoroManager. A test fills configs by address, sets connectedTo, runs load() to its end with
 * QCoro::waitFor and then reads the resulting values. Two addresses are in play: connectedTo
 * decides what the source answers, while the address handed to load(), or the manager's current
 * one when that is blank, is what the config records. The tests therefore set both before loading.
 */
#include "shared/models/manager_config.h"

#include "shared/common/manager/doro_manager.h"
#include "temp_store.h"

#include <gtest/gtest.h>

#include <QHash>

#include <stdexcept>

namespace {

// Only the two switches vary. The other values are fixed and recognisable, so a test can tell
// whether a loaded configuration is still in place, such as 1024 for the file size after a later
// load has failed.
GlobalConfig configWith(bool subscriptions, bool selfRegistration) {
    GlobalConfig config;
    config.subscriptionEnabled = subscriptions;
    config.loginMethods.selfRegistration = selfRegistration;
    config.loginMethods.methods = {CredentialMethod::usernamePassword};
    config.version.latest = QStringLiteral("1.2.3");
    config.feedbackEnabled = true;
    config.maxFileSize = 1024;
    config.supportedFileExtensions = {QStringLiteral("png")};
    config.countryCodes.type = QStringLiteral("include");
    config.countryCodes.codes = {QStringLiteral("+86")};
    return config;
}

// A manager stand-in: answers per address, fails or throws on demand; the current address is a
// real DoroManager's and the cache a map.
struct FakeManagers {
    // Members are initialised before this body runs, so the manager already has its store when it
    // joins.
    FakeManagers() { switchTo(QStringLiteral("a.example.com")); }

    // Must stay above manager, which is built from this store: members are created in declaration
    // order and destroyed in reverse, so the store outlives the manager.
    TempStore storage;
    doro::DoroManager manager{storage.store()};
    // Set by the test and not by switchTo(). While it names no entry of configs, the source
    // answers without marking the result successful.
    QString connectedTo;  // the manager the client talks to
    QHash<QString, GlobalConfig> configs;
    QStringList failing;
    // The source does not clear this, so once set it makes later calls throw as well.
    bool throwNext = false;
    QStringList osSeen;
    QHash<QString, GlobalConfig_LoginMethods> cache;

    QString current() const { return manager.address(); }
    // ASSERT_TRUE needs a function returning void, which a constructor is not. A failure leaves
    // this function only, and the caller carries on.
    void switchTo(const QString& address) { ASSERT_TRUE(QCoro::waitFor(manager.joinManager(address))); }

    class Source : public GlobalConfigSource {
    public:
        explicit Source(FakeManagers& m) : m_(m) {}
        // The operating system name is recorded before the throw and failure checks, so osSeen
        // also counts calls that fail. An address that is listed as failing or has no
        // configuration gets the untouched default result.
        QCoro::Task<GlobalConfigResult> getGlobalConfiguration(QString os) override {
            m_.osSeen << os;
            if (m_.throwNext) throw std::runtime_error("transport down");
            GlobalConfigResult r;
            if (m_.failing.contains(m_.connectedTo) || !m_.configs.contains(m_.connectedTo)) co_return r;
            r.success = true;
            r.data = m_.configs.value(m_.connectedTo);
            co_return r;
        }

    private:
        FakeManagers& m_;
    };

    class Cache : public LoginMethodsCache {
    public:
        explicit Cache(FakeManagers& m) : m_(m) {}
        // Tells a missing entry, given as nullopt, from a stored one that happens to hold default
        // values, which value() alone could not do.
        std::optional<GlobalConfig_LoginMethods> read(const QString& address) const override {
            if (!m_.cache.contains(address)) return std::nullopt;
            return m_.cache.value(address);
        }
        void write(const QString& address, const GlobalConfig_LoginMethods& methods) override {
            m_.cache[address] = methods;
        }

    private:
        FakeManagers& m_;
    };

    // The source and cache hold a reference to this object and the manager is passed as a plain
    // pointer, so this object must outlive a ManagerConfig made from the result. The tests ensure
    // that by declaring it first.
    ManagerConfigDependencies deps() {
        ManagerConfigDependencies d;
        d.source = std::make_shared<Source>(*this);
        d.cache = std::make_shared<Cache>(*this);
        d.manager = &manager;
        return d;
    }
};

}  // namespace

// The address is passed with spaces around it, yet both the recorded visibility address and the
// cache key come out trimmed.
TEST(ManagerConfigTest, LoadsAllValuesAndCachesTheLoginMethods) {
    FakeManagers managers;
    managers.connectedTo = QStringLiteral("a.example.com");
    managers.configs[managers.connectedTo] = configWith(false, false);
    ManagerConfig config(managers.deps());
    QCoro::waitFor(config.load(QStringLiteral("  a.example.com ")));

    // Comparing the whole list also proves that one load asks the source exactly once.
    EXPECT_EQ(managers.osSeen, QStringList{QStringLiteral("linux")});
    ASSERT_TRUE(config.loginMethods().has_value());
    EXPECT_EQ(config.loginMethods()->methods.size(), 1);
    EXPECT_FALSE(config.selfRegistration());
    EXPECT_FALSE(config.subscriptionEnabled());
    EXPECT_TRUE(config.showManagerAddressInHome());
    EXPECT_EQ(config.visibilityAddress, QStringLiteral("a.example.com"));
    ASSERT_EQ(config.countryCodes.size(), 1);
    EXPECT_EQ(config.countryCodes.at(0).phoneCode, QStringLiteral("+86"));
    ASSERT_TRUE(config.version().has_value());
    EXPECT_EQ(config.version()->latest, QStringLiteral("1.2.3"));
    EXPECT_TRUE(config.feedbackEnabled());
    EXPECT_EQ(config.maxFileSize(), 1024);
    EXPECT_EQ(config.supportedFileExtensions(), QList<QString>{QStringLiteral("png")});
    EXPECT_TRUE(managers.cache.contains(QStringLiteral("a.example.com")));
}

// The steps build on each other. The first load records "a" as the address the visibility belongs
// to; a failure for "a" matches it and keeps the answer, while a failure for "b" does not match
// and hides the address.
TEST(ManagerConfigTest, AddressVisibilityFollowsTheManager) {
    FakeManagers managers;
    managers.configs[QStringLiteral("a")] = configWith(false, false);
    ManagerConfig config(managers.deps());
    managers.connectedTo = QStringLiteral("a");
    QCoro::waitFor(config.load(QStringLiteral("a")));
    EXPECT_TRUE(config.showManagerAddressInHome());

    // The same manager failing keeps its answer.
    managers.failing << QStringLiteral("a");
    QCoro::waitFor(config.load(QStringLiteral("a")));
    EXPECT_TRUE(config.showManagerAddressInHome());

    // Another manager failing hides it; the rest stays A's.
    managers.connectedTo = QStringLiteral("b");
    managers.failing << QStringLiteral("b");
    QCoro::waitFor(config.load(QStringLiteral("b")));
    EXPECT_FALSE(config.showManagerAddressInHome());
    EXPECT_EQ(config.maxFileSize(), 1024);
    // The failed load did not move the recorded address to "b", so the visibility still belongs to
    // the last manager that answered.
    EXPECT_EQ(config.visibilityAddress, QStringLiteral("a"));

    // A thrown call changes nothing either.
    managers.throwNext = true;
    // load() has to absorb the exception itself, and the values of the first load must survive it.
    QCoro::waitFor(config.load(QStringLiteral("b")));
    EXPECT_TRUE(config.feedbackEnabled());
}

// The address is shown when both switches are off; turning on either one hides it. Each case
// builds its own managers and config, so no answer carries over from the case before.
TEST(ManagerConfigTest, SwitchesDecideTheAddressVisibility) {
    struct Case {
        bool subscriptions;
        bool selfRegistration;
        bool shown;
    };
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        FakeManagers managers;
        managers.connectedTo = managers.current();
        managers.configs[managers.current()] = configWith(c.subscriptions, c.selfRegistration);
        ManagerConfig config(managers.deps());
        QCoro::waitFor(config.load(QStringLiteral("   ")));  // blank: the current manager
        EXPECT_EQ(config.visibilityAddress, managers.current());
        EXPECT_EQ(config.showManagerAddressInHome(), c.shown);
        EXPECT_EQ(config.subscriptionEnabled(), c.subscriptions);
    }
    // No subscription part at all reads as off.
    FakeManagers managers;
    managers.connectedTo = managers.current();
    // A default configuration is still a successful answer, so this checks how absent parts are
    // read, not how a failure is handled.
    managers.configs[managers.current()] = GlobalConfig();
    ManagerConfig config(managers.deps());
    QCoro::waitFor(config.load());
    EXPECT_FALSE(config.subscriptionEnabled());
    EXPECT_TRUE(config.showManagerAddressInHome());
    EXPECT_EQ(config.countryCodes.size(), 7);  // no list: every supported region
}

// The load writes the login methods to the cache under the current address, which is what
// hydrating reads later. Self-registration is on here, so the address is hidden from the start and
// must stay hidden after clearing.
TEST(ManagerConfigTest, LoginMethodsComeBackFromTheCache) {
    FakeManagers managers;
    managers.connectedTo = managers.current();
    managers.configs[managers.current()] = configWith(false, true);
    ManagerConfig config(managers.deps());
    QCoro::waitFor(config.load());
    EXPECT_TRUE(config.selfRegistration());

    config.clearLoginMethods();
    EXPECT_FALSE(config.loginMethods().has_value());
    // Without login methods the switch reads as off, although the loaded configuration had it on.
    EXPECT_FALSE(config.selfRegistration());
    EXPECT_FALSE(config.showManagerAddressInHome());  // untouched by clearing

    config.hydrateLoginMethodsFromCache();
    ASSERT_TRUE(config.loginMethods().has_value());
    EXPECT_TRUE(config.selfRegistration());

    // Another manager without a cache entry: nothing changes.
    config.clearLoginMethods();
    // The cache is looked up by the manager's current address. "other" has no entry, so the
    // methods cleared just before stay cleared.
    managers.switchTo(QStringLiteral("other"));
    config.hydrateLoginMethodsFromCache();
    EXPECT_FALSE(config.loginMethods().has_value());
}

TEST(ConfigTest, DefaultSignInSwitches) {
    Config& c = Config::instance();
    // ASSERT stops the test here on a wrong size, so first() below is not reached with an empty
    // list.
    ASSERT_EQ(c.newLoginMethodResp().size(), 11);
    EXPECT_EQ(c.newLoginMethodResp().first(), (QPair<QString, bool>{QStringLiteral("wechat"), false}));
    EXPECT_FALSE(c.isLoginMethodOffered(QStringLiteral("passkey")));
    EXPECT_TRUE(c.isLoginMethodOffered(QStringLiteral("more")));
    // A name such as "fax" reads as not offered instead of failing.
    EXPECT_FALSE(c.isLoginMethodOffered(QStringLiteral("fax")));
    EXPECT_EQ(c.newLoginTabsText(), (QList<QString>{QStringLiteral("email"), QStringLiteral("phone")}));
    EXPECT_EQ(c.forgetTabsText(), (QList<QString>{QStringLiteral("email"), QStringLiteral("phone")}));
}

// A blank address resolves to the manager's own, while a given one is trimmed and keeps its port:
// " other:443 " becomes "other:443".
TEST(ManagerConfigTest, BlankAddressMeansTheGivenManager) {
    FakeManagers managers;
    managers.switchTo(QStringLiteral("joined.example.com"));
    ManagerConfig config(managers.deps());
    EXPECT_EQ(config.resolveManagerAddress(QStringLiteral("  ")), QStringLiteral("joined.example.com"));
    EXPECT_EQ(config.resolveManagerAddress(QStringLiteral(" other:443 ")), QStringLiteral("other:443"));
    // Without a manager the current address is blank.
    ManagerConfigDependencies none = managers.deps();
    none.manager = nullptr;
    // A missing address is treated like a blank one. QString compares null and empty strings as
    // equal, so either result passes.
    EXPECT_EQ(ManagerConfig(std::move(none)).resolveManagerAddress(std::nullopt), QString());
}
