/*
 * Checks which typed manager addresses are accepted and which host and port come out. One table
 * lists texts that must fail with invalidAddressFormat, the other lists accepted texts with their
 * exact result.
 */
#include "shared/net/manager_address.h"

#include <gtest/gtest.h>

using net::GrpcInitErrorType;
using net::ManagerAddress;

namespace {

// Anything but host[:port] is refused; nothing is dropped or rewritten into another host.
TEST(ManagerAddressParse, RefusesWhatIsNotHostAndPort) {
    // Several entries are numeric spellings that some resolvers expand, such as 127.1 to
    // 127.0.0.1. Refusing them keeps the host that is shown and the host that is reached the same.
    const char* const refused[] = {
        "good.example@evil.example",
        "user:pw@good.example",
        "good.example:443/path",
        "good.example/path",
        "good.example:443?x=1",
        "good.example#frag",
        "good.example:443:x",
        "good.example:+443",
        "good.example:0443",
        "good.example: 443",
        "0x7f.0.0.1",
        "127.1",
        "1.2.3",
        "1.2.3.4.5",
        "127.000.0.1",
        "256.1.1.1",
        "good.123",
        "\xe2\x91\xa0.example",  // a circled digit that folds to "1"
        "\u212Aelvin.example",   // the Kelvin sign folds to "k"
        "good.example\n:443",
    };
    for (const char* text : refused)
        EXPECT_EQ(ManagerAddress::parse(QString::fromUtf8(text)).result, GrpcInitErrorType::invalidAddressFormat)
            << text;
}

TEST(ManagerAddressParse, TheHostJoinedIsTheHostWritten) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    // Outer spaces are trimmed, the host is lowercased and a missing port becomes the default.
    // Digits or a 0x prefix are fine in a name whose last label is not a number: 0x7f.example
    // passes while 0x7f.0.0.1 is refused.
    const Case cases[] = {
        {" Manager.Example.COM:8443 ", "manager.example.com", 8443},
        {"10.0.0.1", "10.0.0.1", ManagerAddress::kDefaultPort},
        {"0.0.0.0:1", "0.0.0.0", 1},
        {"a1.example", "a1.example", ManagerAddress::kDefaultPort},
        {"0x7f.example", "0x7f.example", ManagerAddress::kDefaultPort},
    };
    for (const Case& c : cases) {
        const ManagerAddress a = ManagerAddress::parse(QString::fromUtf8(c.text));
        // Stops on a refused address, since its host and port would have nothing to say.
        ASSERT_TRUE(a.ok()) << c.text;
        EXPECT_EQ(a.host, QString::fromUtf8(c.host));
        EXPECT_EQ(a.port, c.port);
    }
}

}  // namespace
