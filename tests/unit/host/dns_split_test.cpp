#include "engine/method_channel.h"
#include "host/channels/dns_split_channel.h"
#include "host/platform/linux/resolve1_split_dns.h"
#include "tests/support/dbus/private_bus.h"

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <net/if.h>

#include <optional>

namespace {

using host::platform::ResolvedDnsServer;
using host::platform::ResolvedDomain;

using hosttest::spinUntil;

// Accepted names come back lower-cased, without outer blanks and without one dot at either end,
// while quotes, inner blanks and empty labels are refused.
TEST(DnsSplitRules, DomainsAndServersAreValidated) {
    const struct {
        const char* in;
        std::optional<std::string> out;
    } domains[] = {
        {"Example.COM.", "example.com"}, {" .corp.local ", "corp.local"}, {"a-b.c", "a-b.c"},
        {"-a.com", std::nullopt},        {"a-.com", std::nullopt},        {"a..b", std::nullopt},
        {"it's.com", std::nullopt},      {"a b.com", std::nullopt},       {".", std::nullopt},
        {"x;rm -rf", std::nullopt},
    };
    for (const auto& d : domains) EXPECT_EQ(host::normalizeSplitDomain(d.in), d.out) << d.in;
    // A DNS label may have at most 63 characters, so 64 fail and 63 pass.
    EXPECT_FALSE(host::normalizeSplitDomain(std::string(64, 'a') + ".com"));
    EXPECT_TRUE(host::normalizeSplitDomain(std::string(63, 'a') + ".com"));
    EXPECT_FALSE(host::normalizeSplitDomain(
        std::string(250, 'a').replace(60, 1, ".").replace(120, 1, ".").replace(180, 1, ".") + ".com"));

    // Servers must be address literals; host names are refused. Blanks around them and the
    // brackets of an IPv6 address are removed.
    EXPECT_EQ(host::normalizeNameServer(" 10.0.0.53 "), "10.0.0.53");
    EXPECT_EQ(host::normalizeNameServer("[2001:db8::53]"), "2001:db8::53");
    for (const char* bad : {"10.0.0", "dns.example", "10.0.0.1'; exit", "[10.0.0.1", ""})
        EXPECT_FALSE(host::normalizeNameServer(bad)) << bad;
}

// resolve1 as the test's stand-in: records every Manager call as text, answers GetLink with the
// link's object path and the link's Domains property with what was set last.
class Resolve1StandIn : public QDBusVirtualObject {
public:
    // GetLink and property reads are answered but not written here, so the list holds just the
    // calls that change something.
    QStringList calls;
    // Starts with a domain that the channel did not set, to show that its updates carry it along.
    QList<ResolvedDomain> domains{{"vpn-provider.example", false}};

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        // Calls without a branch of their own, such as RevertLink and FlushCaches, get this empty
        // reply, which counts as success.
        QDBusMessage reply = message.createReply();
        if (message.member() == "GetLink") {
            // The same path is returned whichever link was asked for. The object is registered
            // with its sub-paths, so the property read on this path lands here as well.
            reply << QVariant::fromValue(QDBusObjectPath("/org/freedesktop/resolve1/link/_31"));
        } else if (message.member() == "Get") {
            // A property read answers with a variant, so the list is wrapped in a QDBusVariant;
            // sent bare, the reply would have another signature.
            reply << QVariant::fromValue(QDBusVariant(QVariant::fromValue(domains)));
        } else {
            // The first argument is the link's index. A call without arguments leaves just the
            // blank, hence "FlushCaches " in the expected lists.
            QString text = message.member() + " " + args.value(0).toString();
            if (message.member() == "SetLinkDNS") {
                QList<ResolvedDnsServer> servers;
                // Structured arguments arrive undecoded as a QDBusArgument and are streamed into
                // the registered type.
                args.value(1).value<QDBusArgument>() >> servers;
                for (const auto& s : servers) {
                    char buf[INET6_ADDRSTRLEN] = {};
                    // Turns the raw address bytes back into text, so that the expected calls can
                    // be written as readable addresses.
                    inet_ntop(s.family, s.address.constData(), buf, sizeof(buf));
                    text += " " + QString::fromLatin1(buf);
                }
            } else if (message.member() == "SetLinkDomains") {
                QList<ResolvedDomain> set;
                args.value(1).value<QDBusArgument>() >> set;
                // Kept for the next property read, so a later update sees the result of this one,
                // as it would on a real link.
                domains = set;
                for (const auto& d : set) text += " " + d.domain + (d.routingOnly ? "(route)" : "");
            }
            calls << text;
        }
        // The reply has to be sent by hand: returning true only tells QtDBus that the message was
        // handled.
        connection.send(reply);
        return true;
    }
};

class DnsSplitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        // The object is registered before the name is taken, so whoever sees the service on the
        // bus also finds something that answers.
        ASSERT_TRUE(resolved.registerVirtualObject("/org/freedesktop/resolve1", &standIn, QDBusConnection::SubPath));
        ASSERT_TRUE(resolved.registerService("org.freedesktop.resolve1"));
    }
    // Turns the asynchronous call into a blocking one. If no reply comes, the expectation fails
    // and a default response is returned, so the test can go on without reading an empty optional.
    engine::MethodResponse call(const QString& method, const QVariant& arguments = {}) {
        std::optional<engine::MethodResponse> reply;
        engine::MethodChannel(hub.appSide(), "DNS_split_commands")
            .invokeMethod(method, arguments, [&](const engine::MethodResponse& r) { reply = r; });
        EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
        return reply.value_or(engine::MethodResponse{});
    }
    // The index is looked up at run time, since the expected calls contain it as a number.
    QString lo() const { return QString::number(if_nametoindex("lo")); }

    doro::test::PrivateBus bus;
    QDBusConnection resolved = bus.connect("resolve1-stand-in");
    Resolve1StandIn standIn;
    engine::MessengerHub hub;
    host::DnsSplitChannel channel{hub.nativeSide(),
                                  std::make_unique<host::platform::Resolve1SplitDns>(bus.connect("host"), "lo")};
};

// The reply block of one namespace: the link's whole server list answers it.
QString ruleBlock(const QString& ns, const QString& servers) {
    return "Name : " + ns + "\nNamespace : " + ns + "\nNameServers : " + servers +
           "\nComment : all namespaces of the tunnel's link share its server list\n";
}

TEST_F(DnsSplitTest, EachNamespaceKeepsItsRuleOnTheTunnelLinkAndDomainsSetByOthersStay) {
    const QVariantList configurations = {
        QVariantMap{{"domain", "Corp.Example."}, {"nameServer", QStringList{"10.0.0.54", " ", "10.0.0.53"}}},
        QVariantMap{{"domain", "corp.example"}, {"nameServer", "10.0.0.53"}},
        QVariantMap{{"domain", "v6.example"}, {"nameServer", "[2001:db8::53]"}},
        QVariantMap{{"domain", "no-servers.example"}},
        QVariant("not a map"),
    };
    const engine::MethodResponse set = call("runDNSSetCommand", QVariantMap{{"configurations", configurations}});
    ASSERT_TRUE(set.isSuccess()) << set.errorMessage.toStdString();
    // The servers of both namespaces together, sorted and without repeats. They belong to the link
    // as a whole, so each reply block shows the same list.
    const QString firstServers = "10.0.0.53,10.0.0.54,2001:db8::53";
    EXPECT_EQ(set.value.toStringList(),
              (QStringList{ruleBlock(".corp.example", firstServers), ruleBlock(".v6.example", firstServers)}));
    // Servers are set before domains, and the foreign domain stays in front, unmarked. The
    // channel's own domains are added as routing-only, which steers matching queries to this link
    // without making them search suffixes.
    EXPECT_EQ(standIn.calls,
              (QStringList{"SetLinkDNS " + lo() + " 10.0.0.53 10.0.0.54 2001:db8::53",
                           "SetLinkDomains " + lo() + " vpn-provider.example corp.example(route) v6.example(route)"}));

    // A second call adds its namespace and replaces only the rules of the namespaces it names.
    standIn.calls.clear();
    const QVariantList second = {
        QVariantMap{{"domain", "second.example"}, {"nameServer", "10.0.0.55"}},
        QVariantMap{{"domain", "v6.example"}, {"nameServer", "10.0.0.56"}},
    };
    const engine::MethodResponse added = call("runDNSSetCommand", QVariantMap{{"configurations", second}});
    ASSERT_TRUE(added.isSuccess()) << added.errorMessage.toStdString();
    // 2001:db8::53 is gone because v6.example was its only user and now has 10.0.0.56. The two
    // addresses of corp.example stay although this call does not name it.
    const QString allServers = "10.0.0.53,10.0.0.54,10.0.0.55,10.0.0.56";
    // The reply covers only the namespaces named in this call, while the recorded domains below
    // still include corp.example.
    EXPECT_EQ(added.value.toStringList(),
              (QStringList{ruleBlock(".second.example", allServers), ruleBlock(".v6.example", allServers)}));
    EXPECT_EQ(standIn.calls, (QStringList{"SetLinkDNS " + lo() + " 10.0.0.53 10.0.0.54 10.0.0.55 10.0.0.56",
                                          "SetLinkDomains " + lo() +
                                              " vpn-provider.example corp.example(route) second.example(route) "
                                              "v6.example(route)"}));

    // An empty list changes nothing.
    standIn.calls.clear();
    const engine::MethodResponse none = call("runDNSSetCommand", QVariantMap{{"configurations", QVariantList{}}});
    ASSERT_TRUE(none.isSuccess());
    EXPECT_TRUE(none.value.toStringList().isEmpty());
    EXPECT_TRUE(standIn.calls.isEmpty());

    // A remove keeps the namespace as given: with a trailing dot it names no rule of ours.
    const auto remove = [&](const char* domain) {
        return call("removeDnsRule", QVariantMap{{"configurations", QVariantList{QVariantMap{{"domain", domain}}}}});
    };
    const engine::MethodResponse dotted = remove("corp.example.");
    ASSERT_TRUE(dotted.isSuccess()) << dotted.errorMessage.toStdString();
    // Removing a namespace that has no rule is still a success: the reply has only the closing
    // line, and the resolver is not called.
    EXPECT_EQ(dotted.value.toStringList(), QStringList{"DNS规则删除完成\n"});
    EXPECT_TRUE(standIn.calls.isEmpty());
    // Blanks and case are evened out here, unlike the final dot, so this spelling does find the
    // rule.
    const engine::MethodResponse removed = remove(" Corp.Example");
    ASSERT_TRUE(removed.isSuccess()) << removed.errorMessage.toStdString();
    EXPECT_EQ(removed.value.toStringList(), QStringList{"Removed rules for domain: .corp.example\nDNS规则删除完成\n"});
    // A remove sends the remaining domains only; the server list is not sent again.
    EXPECT_EQ(standIn.calls, (QStringList{"SetLinkDomains " + lo() +
                                          " vpn-provider.example second.example(route) v6.example(route)"}));

    standIn.calls.clear();
    const engine::MethodResponse repaired = call("repairDnsComponents");
    ASSERT_TRUE(repaired.isSuccess());
    // Two rules are left at this point, second.example and v6.example, which gives the counts in
    // the text.
    EXPECT_EQ(repaired.value.toStringList(),
              QStringList{"Backed up 2 DNS rules\nRemoved 2 DNS rules\nDNS cache flushed\nCurrent DNS rules count: "
                          "0\nDNS components repair completed successfully\n"});
    // The link is reverted first and the cache flushed after it, so answers obtained under the old
    // rules do not linger.
    EXPECT_EQ(standIn.calls, (QStringList{"RevertLink " + lo(), "FlushCaches "}));
}

// The two methods word the same mistake differently, so each message is compared in full. In the
// rows with a bad domain or server the other field is valid, which leaves one possible cause.
TEST_F(DnsSplitTest, BadArgumentsAreRefusedBeforeAnythingIsCalled) {
    const struct {
        const char* method;
        QVariant arguments;
        const char* message;
    } cases[] = {
        {"runDNSSetCommand", QVariant(), "Invalid arguments"},
        {"runDNSSetCommand", QVariantMap{}, "Missing configurations"},
        {"runDNSSetCommand",
         QVariantMap{{"configurations", QVariantList{QVariantMap{{"domain", "a'b.com"}, {"nameServer", "1.1.1.1"}}}}},
         "Invalid domain: a'b.com"},
        {"runDNSSetCommand",
         QVariantMap{{"configurations", QVariantList{QVariantMap{{"domain", "a.com"}, {"nameServer", "1.1.1.1; x"}}}}},
         "Invalid name server: 1.1.1.1; x"},
        {"removeDnsRule", QVariant(), "Missing configurations parameter"},
        {"removeDnsRule", QVariantMap{{"configurations", 1}}, "Configurations must be a list"},
        {"removeDnsRule", QVariantMap{{"configurations", QVariantList{QVariantMap{{"domain", "  "}}}}},
         "No valid domains to remove"},
    };
    for (const auto& c : cases) {
        const engine::MethodResponse r = call(c.method, c.arguments);
        EXPECT_EQ(r.errorCode, "INVALID_ARGUMENT") << c.message;
        EXPECT_EQ(r.errorMessage, c.message);
    }
    // Checked after all rows: a refused request must leave no partial change on the link.
    EXPECT_TRUE(standIn.calls.isEmpty());
    EXPECT_TRUE(call("RunDNSSetCommand").isNotImplemented());
}

// Two different failures share one error code: a link name that does not exist, and a resolver
// that is not on the bus.
TEST_F(DnsSplitTest, NoLinkOrAResolverErrorIsAProcessError) {
    engine::MessengerHub otherHub;
    // Needs its own hub and channel, because the fixture's channel is tied to the loopback link.
    host::DnsSplitChannel noLink(
        otherHub.nativeSide(), std::make_unique<host::platform::Resolve1SplitDns>(bus.connect("host2"), "doro-none0"));
    std::optional<engine::MethodResponse> reply;
    engine::MethodChannel(otherHub.appSide(), "DNS_split_commands")
        .invokeMethod("repairDnsComponents", {}, [&](const engine::MethodResponse& r) { reply = r; });
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->errorCode, "PROCESS_ERROR");

    // Once the name is given up nobody owns it on the private bus, so the next resolver call of
    // the fixture's channel gets a D-Bus error.
    resolved.unregisterService("org.freedesktop.resolve1");
    EXPECT_EQ(call("repairDnsComponents").errorCode, "PROCESS_ERROR");
}

}  // namespace
