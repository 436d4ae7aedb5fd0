/*
 * Checks how text from the app becomes a tunnel configuration, a service request or resolver
 * arguments, and what is refused on the way. Most configuration tests start from one valid sample
 * and change a single spot, so a refusal can be traced to that change. The request tests take the
 * same sample through validate, encode and decode, where repeated, unknown or mistyped JSON fields
 * must fail. The rest cover single fields, such as endpoints and interface names, and the argument
 * lists built for busctl.
 */
#include "plugins/tunnel/wg_config.h"
#include "plugins/tunnel/platform/linux/service_request.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QString>

using namespace tunnel;

namespace {

// The sample private key. Several tests search error texts for its beginning, because a message
// must not repeat it.
const QString kPriv = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");
const QString kPub = QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=");

// The text the app generates: eight-space indents, a blank padded line, trailing spaces.
QString appConfig(const QString& dnsLine = {}) {
    // The three values are filled in by one arg() call, so text inside one value is not taken for
    // a placeholder. With no DNS line, %3 leaves a second padded blank line, which the DNS case of
    // the refusal test looks for and replaces.
    return QStringLiteral(
               "        [Interface]\n"
               "        PrivateKey = %1\n"
               "        Address = 10.7.3.2/16\n"
               "        MTU = 1342    \n"
               "        \n"
               "        %3\n"
               "        [Peer]\n"
               "        PublicKey = %2\n"
               "        PersistentKeepalive = 15\n"
               "        AllowedIPs = 10.7.0.1/32,10.7.0.0/16,192.168.0.0/24\n"
               "        Endpoint = 203.0.113.7:51820\n"
               "        ")
        .arg(kPriv, kPub, dnsLine);
}

}  // namespace

TEST(WgConfig, ParsesTheAppsConfigurationText) {
    const WgConfigResult r = parseWgConfig(appConfig(QStringLiteral("DNS = 1.1.1.1,8.8.8.8\n")));
    ASSERT_TRUE(r.config) << r.error.toStdString();
    const WgConfig& c = *r.config;
    // Keys are kept decoded: 44 base64 characters become 32 bytes.
    EXPECT_EQ(c.privateKey.size(), 32);
    EXPECT_EQ(c.peerPublicKey.toBase64(), kPub.toLatin1());
    ASSERT_EQ(c.addresses.size(), 1);
    EXPECT_EQ(c.addresses[0].text(), QStringLiteral("10.7.3.2/16"));
    EXPECT_EQ(c.addresses[0].masked().text(), QStringLiteral("10.7.0.0/16"));
    EXPECT_EQ(c.mtu, 1342);
    ASSERT_EQ(c.dns.size(), 2);
    EXPECT_EQ(c.dns[1].toString(), QStringLiteral("8.8.8.8"));
    ASSERT_EQ(c.allowedIps.size(), 3);
    EXPECT_EQ(c.allowedIps[2].text(), QStringLiteral("192.168.0.0/24"));
    EXPECT_EQ(c.endpoint.text(), QStringLiteral("203.0.113.7:51820"));
    EXPECT_EQ(c.persistentKeepalive, 15);
}

TEST(WgConfig, AcceptsNamesIpv6AndCrlf) {
    QString text = appConfig();
    text.replace(QStringLiteral("203.0.113.7:51820"), QStringLiteral("Node-1.Example.com:443"));
    // A carriage return is accepted only as part of a line end; inside a value it is refused, as a
    // case further down checks.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    WgConfigResult r = parseWgConfig(text);
    ASSERT_TRUE(r.config) << r.error.toStdString();
    // Host names are stored in lower case, so the spelling in the text does not matter later.
    EXPECT_EQ(r.config->endpoint.host, QStringLiteral("node-1.example.com"));
    EXPECT_FALSE(r.config->endpoint.isLiteral());

    text = appConfig();
    text.replace(QStringLiteral("203.0.113.7:51820"), QStringLiteral("[2001:db8::1]:51820"));
    // The space after the comma belongs to the test: list items are trimmed before they are read.
    text.replace(QStringLiteral("10.7.3.2/16"), QStringLiteral("10.7.3.2/16, fd00::2/64"));
    r = parseWgConfig(text);
    ASSERT_TRUE(r.config) << r.error.toStdString();
    EXPECT_EQ(r.config->endpoint.text(), QStringLiteral("[2001:db8::1]:51820"));
    ASSERT_EQ(r.config->addresses.size(), 2);
    // The /64 prefix keeps the first four groups, so the final 2 of fd00::2 is cleared.
    EXPECT_EQ(r.config->addresses[1].masked().text(), QStringLiteral("fd00::/64"));
}

TEST(WgConfig, RefusesEverythingOutsideTheKnownForm) {
    // One change to the valid sample: the text from is replaced by to, and the error has to
    // contain errorPart.
    struct Case {
        const char* what;
        QString from;
        QString to;
        const char* errorPart;
    };
    // Key names are compared without regard to case, so "mtu" repeats "MTU". The 31-byte key has
    // the usual 44 characters but ends in two padding signs, one byte short. The key with stray
    // bits differs in its last character, which sets a bit that the 32 bytes do not use; a lenient
    // decoder would drop it and accept two spellings of one key.
    const Case cases[] = {
        {"newline inside a value", QStringLiteral("Endpoint = 203.0.113.7:51820"),
         QStringLiteral("Endpoint = 203.0.113.7:51820\nPostUp = rm -rf /"), "unknown key \"PostUp\""},
        {"carriage return inside a value", QStringLiteral("MTU = 1342"), QStringLiteral("MTU = 13\r42"),
         "control character"},
        {"NUL inside a value", QStringLiteral("MTU = 1342"), QStringLiteral("MTU = 1342") + QChar(0),
         "control character"},
        {"unknown interface key", QStringLiteral("MTU = 1342"), QStringLiteral("Table = off"), "unknown key \"Table\""},
        {"unknown peer key", QStringLiteral("PersistentKeepalive = 15"), QStringLiteral("PresharedKey = x"),
         "unknown key"},
        {"unknown section", QStringLiteral("[Peer]"), QStringLiteral("[Peers]"), "unknown section"},
        {"duplicate key", QStringLiteral("MTU = 1342"), QStringLiteral("MTU = 1342\nmtu = 1400"), "given twice"},
        {"key of 31 bytes", kPub, QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8A=="), "invalid key"},
        {"key not base64", kPub, QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8D*="), "invalid key"},
        {"key with stray bits", kPub, QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dh="), "invalid key"},
        {"endpoint without port", QStringLiteral("203.0.113.7:51820"), QStringLiteral("203.0.113.7"),
         "invalid endpoint"},
        {"endpoint port out of range", QStringLiteral(":51820"), QStringLiteral(":65536"), "invalid endpoint"},
        {"endpoint with a bad octet", QStringLiteral("203.0.113.7"), QStringLiteral("203.0.113.256"),
         "invalid endpoint"},
        {"endpoint with a shell word", QStringLiteral("203.0.113.7"), QStringLiteral("$(reboot)"), "invalid endpoint"},
        {"endpoint with unbracketed IPv6", QStringLiteral("203.0.113.7"), QStringLiteral("2001:db8::1"),
         "invalid endpoint"},
        {"address without prefix", QStringLiteral("10.7.3.2/16"), QStringLiteral("10.7.3.2"), "invalid address"},
        {"address prefix too long", QStringLiteral("10.7.3.2/16"), QStringLiteral("10.7.3.2/33"), "invalid address"},
        {"address with leading zero", QStringLiteral("10.7.3.2/16"), QStringLiteral("10.07.3.2/16"), "invalid address"},
        {"allowed list with an empty item", QStringLiteral("10.7.0.0/16,"), QStringLiteral("10.7.0.0/16,,"),
         "invalid network"},
        {"DNS that is a name", QStringLiteral("        \n        \n"), QStringLiteral("DNS = dns.google\n"),
         "invalid address list"},
        {"MTU too small", QStringLiteral("MTU = 1342"), QStringLiteral("MTU = 100"), "invalid number"},
        {"keepalive not a number", QStringLiteral("PersistentKeepalive = 15"),
         QStringLiteral("PersistentKeepalive = 1e3"), "invalid number"},
        {"line without equals sign", QStringLiteral("MTU = 1342"), QStringLiteral("MTU 1342"), "expected"},
        {"empty value", QStringLiteral("MTU = 1342"), QStringLiteral("MTU ="), "empty value"},
        {"missing endpoint", QStringLiteral("        Endpoint = 203.0.113.7:51820\n"), QString(), "missing Endpoint"},
        {"second peer", QStringLiteral("        [Peer]\n"), QStringLiteral("        [Peer]\n[Peer]\n"),
         "second [Peer]"},
    };
    for (const Case& c : cases) {
        QString text = appConfig();
        // Without this check a sample that has changed would leave the replacement without effect,
        // and the case would no longer test what it names.
        ASSERT_TRUE(text.contains(c.from)) << c.what;
        // Replaces by position, so just the first match changes and the rest of the sample stays
        // valid.
        text.replace(text.indexOf(c.from), c.from.size(), c.to);
        const WgConfigResult r = parseWgConfig(text);
        EXPECT_FALSE(r.config) << c.what;
        // The reason is compared too, so a case cannot pass because something else in the text was
        // refused.
        EXPECT_TRUE(r.error.contains(QLatin1String(c.errorPart))) << c.what << ": " << r.error.toStdString();
    }
}

TEST(WgConfig, ErrorsNeverCarryTheValues) {
    // A private key pasted where a key name belongs, and a bad private key value.
    QString text = appConfig();
    // Only 43 characters are taken, without the closing equals sign, so the whole key is read as
    // the name before " = x". Unknown names are normally quoted in the error, as with "PostUp";
    // this one must not be.
    text.replace(QStringLiteral("MTU = 1342"), kPriv.left(43) + QStringLiteral(" = x"));
    WgConfigResult r = parseWgConfig(text);
    ASSERT_FALSE(r.config);
    EXPECT_FALSE(r.error.contains(kPriv.left(20))) << r.error.toStdString();

    text = appConfig();
    // 40 characters and four more keep the usual length of 44, so the value fails on its
    // characters and not on its size.
    text.replace(kPriv, kPriv.left(40) + QStringLiteral("!!!="));
    r = parseWgConfig(text);
    ASSERT_FALSE(r.config);
    EXPECT_FALSE(r.error.contains(kPriv.left(20))) << r.error.toStdString();
}

TEST(ServiceRequest, ValidatesTheAddressesBesideTheConfiguration) {
    QString error;
    auto ok = ServiceRequest::validate(appConfig(), QStringLiteral("198.51.100.4"), QString(),
                                       {QStringLiteral("9.9.9.9")}, {QStringLiteral("corp.example.com")}, &error);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(ok->managerIp->toString(), QStringLiteral("198.51.100.4"));
    // An empty address means that none was given; it is not an error and leaves the field unset.
    EXPECT_FALSE(ok->serverIp);

    // The manager must be given as a literal address: a host name is refused here and not looked
    // up.
    EXPECT_FALSE(ServiceRequest::validate(appConfig(), QStringLiteral("manager.example.com"), {}, {}, {}, &error));
    // Three numbers are not a full IPv4 address, though some parsers would accept the short form.
    EXPECT_FALSE(ServiceRequest::validate(appConfig(), {}, {}, {QStringLiteral("1.1.1")}, {}, &error));
    EXPECT_FALSE(ServiceRequest::validate(appConfig(), {}, {}, {}, {QStringLiteral("a b")}, &error));

    // The JSON form round-trips and refuses fields it does not know.
    const QByteArray json =
        ServiceRequest::encode(appConfig(), QStringLiteral("198.51.100.4"), QStringLiteral("203.0.113.7"), {}, {});
    auto decoded = ServiceRequest::decode(json, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    EXPECT_EQ(decoded->serverIp->toString(), QStringLiteral("203.0.113.7"));
    EXPECT_FALSE(ServiceRequest::decode(R"({"config":"x","extra":1})", &error));
    EXPECT_FALSE(ServiceRequest::decode("[1]", &error));
}

// A field of the wrong type is malformed, not absent, and no field may be named twice: the
// first of two "managerIp" entries would be the one a reviewer sees and the last the one used.
TEST(ServiceRequest, RefusesMistypedAndRepeatedFields) {
    const QByteArray json = ServiceRequest::encode(appConfig(), QStringLiteral("198.51.100.4"), QString(), {}, {});
    const QByteArray body = json.mid(1);  // after "{"
    QString error;
    // The untouched request has to pass first, so that the refusals below come from the fields put
    // in front of it.
    ASSERT_TRUE(ServiceRequest::decode(json, &error)) << error.toStdString();
    const QByteArray refused[] = {
        R"({"serverIp":7,"config":"x"})",
        R"({"managerIp":{"a":1},"config":"x"})",
        R"({"managerIp":["198.51.100.4"],"config":"x"})",
        R"({"managerIp":"203.0.113.9",)" + body,
        R"({"\u006danagerIp":"203.0.113.9",)" + body,
    };
    for (const QByteArray& r : refused) {
        // Cleared each time, so the check below cannot be met by the text of the previous case.
        error.clear();
        EXPECT_FALSE(ServiceRequest::decode(r, &error)) << r.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    QByteArray withNull = json;
    // Unlike a number or a list, null is accepted here in place of an empty address.
    withNull.replace(R"("serverIp":"")", R"("serverIp":null)");
    // Makes sure that the replacement found its text; otherwise the unchanged request would be
    // tested again.
    ASSERT_NE(withNull, json);
    EXPECT_TRUE(ServiceRequest::decode(withNull, &error)) << error.toStdString();
}

// The same request in every form the JSON reader takes: a field named twice is refused in each,
// and the request without the repeat is accepted in each.
TEST(ServiceRequest, RefusesARepeatedFieldInEveryEncoding) {
    const QByteArray json = ServiceRequest::encode(appConfig(), QStringLiteral("198.51.100.4"), QString(), {}, {});
    // Cuts the opening brace off the request and puts a new one with an extra managerIp before it,
    // so the repeat comes first.
    const QByteArray repeated = R"({"managerIp":"203.0.113.9",)" + json.mid(1);
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray indented = QJsonDocument::fromJson(json).toJson(QJsonDocument::Indented);
    // Each form is tried with and without the repeat. The good half shows that the mark, the
    // spaces and the indents are accepted as such, so the bad half can fail only on the repeated
    // name.
    const struct {
        const char* name;
        QByteArray good;
        QByteArray bad;
    } cases[] = {
        {"byte-order mark", bom + json, bom + repeated},
        {"byte-order mark and spaces", bom + " \n\t" + json, bom + " \r\n" + repeated},
        {"byte-order mark and an escaped key", bom + json, bom + R"({"\u006danagerIp":"203.0.113.9",)" + json.mid(1)},
        {"indented after a byte-order mark", bom + indented,
         bom + "{\n    \"managerIp\": \"203.0.113.9\"," + indented.mid(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(ServiceRequest::decode(c.good, &error)) << error.toStdString();
        error.clear();
        EXPECT_FALSE(ServiceRequest::decode(c.bad, &error));
        // The exact text is compared, because a general parse error would also refuse the request
        // but would not show that the repeat was noticed.
        EXPECT_EQ(error, QStringLiteral("the request names a field twice"));
    }
}

// An endpoint host is a literal address or a name the resolver looks up as a name: the old numeric
// forms of an IPv4 address that it would read as one are refused.
TEST(WgFields, EndpointHostsAreAddressesOrNames) {
    // A number or a hexadecimal form is fine as one label of a longer name, as in 7.example,
    // because the last label still makes it a name.
    for (const char* good : {"node.example:51820", "node-1.example:1", "0xdead.example:51820", "x1:51820",
                             "7.example:51820", "203.0.113.7:51820", "[2001:db8::1]:51820"})
        EXPECT_TRUE(parseEndpoint(QString::fromLatin1(good))) << good;
    for (const char* bad : {"99999999999999999999:42147", "2130706433:51820", "127.1:51820", "0x7f.1:51820",
                            "0x7f000001:51820", "0X7F.0.0.1:51820", "017.0.0.1:51820", "1.2.3.4.5:51820",
                            "node.123:51820", "0x:51820", "node.example\n:51820", "node.example:51820\n"})
        EXPECT_FALSE(parseEndpoint(QString::fromLatin1(bad))) << bad;
    // The key is valid but for the line break, so the end of the text has to be checked strictly
    // and not trimmed.
    EXPECT_FALSE(parseWgKey(kPub + QLatin1Char('\n')));
    EXPECT_FALSE(parseIpAddress(QStringLiteral("fd00::1\n")));
}

TEST(WgConfig, InterfaceNames) {
    // The last name has 15 characters, the longest that Linux allows for an interface; the list
    // below has one of 16.
    for (const char* good : {"doro_client", "wg0", "a.b-c=d+e", "x23456789012345"})
        EXPECT_TRUE(isValidInterfaceName(QString::fromLatin1(good))) << good;
    // A leading hyphen is refused because a command-line tool would take such a name for an
    // option. "." and ".." are refused because they mean directories when used in a path.
    for (const char* bad : {"", ".", "..", "x234567890123456", "a/b", "a b", "../x", "-h", "--help", "wg0\n"})
        EXPECT_FALSE(isValidInterfaceName(QString::fromLatin1(bad))) << bad;
}

#include "plugins/tunnel/platform/linux/net_tools.h"

TEST(ResolvedDns, EncodesServersAndDomainsForBusctl) {
    // 7 is the interface index, which comes first in the arguments after the signature.
    const QStringList dns = ResolvedDns::dnsArguments(
        7, {QHostAddress(QStringLiteral("10.7.0.1")), QHostAddress(QStringLiteral("fd00::53"))});
    const QStringList head{QStringLiteral("call"),
                           QStringLiteral("org.freedesktop.resolve1"),
                           QStringLiteral("/org/freedesktop/resolve1"),
                           QStringLiteral("org.freedesktop.resolve1.Manager"),
                           QStringLiteral("SetLinkDNS"),
                           QStringLiteral("ia(iay)")};
    ASSERT_EQ(dns.mid(0, 6), head);
    // Index 7, two servers, then the first server: address family 2 (IPv4), 4 bytes, and the bytes
    // in decimal.
    EXPECT_EQ(dns.mid(6, 8).join(QLatin1Char(' ')), QStringLiteral("7 2 2 4 10 7 0 1"));
    // The second server opens with 10, the Linux number for IPv6, and its length of 16 bytes.
    EXPECT_EQ(dns.mid(14, 2).join(QLatin1Char(' ')), QStringLiteral("10 16"));
    // The address bytes are written in decimal: fd is 253 and the last byte, hexadecimal 53, is
    // 83, with 14 zero bytes between them.
    EXPECT_EQ(dns.mid(16).join(QLatin1Char(' ')), QStringLiteral("253 0 0 0 0 0 0 0 0 0 0 0 0 0 0 83"));

    // With no domains given, the root domain "." is sent as a routing domain, so that lookups for
    // all names may go to this link's servers.
    EXPECT_EQ(ResolvedDns::domainArguments(7, {}).mid(4).join(QLatin1Char(' ')),
              QStringLiteral("SetLinkDomains ia(sb) 7 1 . true"));
    // Named domains take the place of the root entry. The count 2 is followed by a pair for each,
    // the name and true for routing only.
    EXPECT_EQ(ResolvedDns::domainArguments(7, {QStringLiteral("corp.example"), QStringLiteral("lab")})
                  .mid(6)
                  .join(QLatin1Char(' ')),
              QStringLiteral("7 2 corp.example true lab true"));
}
