/*
 * Checks two decisions of the passkey code: which public key is read from authenticator data, and
 * whether an RP ID may be used for the manager's domain. authData builds the binary input with
 * chosen flags, lengths and key bytes; parseAuthData then returns the algorithm and key or throws
 * PasskeyParseError with a known text. The CBOR samples cover both key types, odd labels and
 * malformed maps. The RP ID table pairs names with domains and needs none of that data.
 */
#include "shared/modules/passkey/authenticator_data.h"
#include "shared/modules/passkey/passkey_errors.h"
#include "shared/modules/passkey/rp_id.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace doro;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// Authenticator data with `flags`, a credential id of `idLength` bytes, a declared length of
// `declared` and `cose` after it.
QByteArray authData(unsigned char flags, int idLength, int declared, const QByteArray& cose) {
    // WebAuthn's layout: 32 bytes RP ID hash, 1 byte flags, 4 bytes counter, 16 bytes AAGUID and 2
    // bytes id length. That makes 55 bytes before the credential id.
    QByteArray d(32, '\x11');
    d.append(static_cast<char>(flags));
    d.append(QByteArray(4, '\0'));
    d.append(QByteArray(16, '\0'));
    // The length is big-endian, so 300 becomes 0x01 0x2c. It is separate from idLength so that the
    // two can disagree.
    d.append(static_cast<char>((declared >> 8) & 0xff));
    d.append(static_cast<char>(declared & 0xff));
    d.append(QByteArray(idLength, '\x22'));
    d.append(cose);
    return d;
}

// {1: 2, 3: -7, -1: 1, -2: x(32 x 0xAA), -3: y(32 x 0xBB)}
const QByteArray kEs256 =
    hex("a5010203262001215820aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
        "225820bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
// {1: 3, 3: -257, -1: h'0102', -2: h'010001'}
const QByteArray kRs256 = hex("a4010303390100204201022143010001");
// {1: 1, -2: h'01'}: no algorithm
const QByteArray kNoAlg =
    hex("a201012141"
        "01");
// {"3": -7, "-2": x(2), "-3": y(2)}: labels as text
const QByteArray kTextLabels = hex("a3613326622d32420a0b622d33420c0d");
// {3: -7, -2: "text", -3: h'01'}: x is no byte string
const QByteArray kXNotBytes =
    hex("a3032621647465787422"
        "4101");

struct Case {
    const char* name;
    QByteArray data;
    std::optional<std::string> error;  // the parse error, or none
    // Zero also stands for a key that names no algorithm; such a key is returned as its raw COSE
    // bytes.
    qint64 alg = 0;
    QByteArray key;  // expected key bytes (empty: none expected)
};

TEST(AuthenticatorData, ReadsTheAttestedKeyOrRefusesTheData) {
    // An uncompressed point: the marker 0x04, then x and y of 32 bytes each, 65 bytes in all.
    QByteArray es256Point = QByteArray(1, '\x04') + QByteArray(32, '\xaa') + QByteArray(32, '\xbb');
    // The first row has 54 bytes, one short of the header. The second declares an id of 300 bytes,
    // which needs 355, but holds only 136. Flags 0x45 contain the attested data bit 0x40 and 0x05
    // does not, so the same key is refused there. The text-label row has x 0a0b and y 0c0d, giving
    // 04 0a0b 0c0d.
    const Case cases[] = {
        {"shorter than the header", QByteArray(54, '\0'), "Authenticator data too short", 0, {}},
        {"credential id past the end", authData(0x45, 4, 300, kEs256), "Credential id past the end", 0, {}},
        {"attested data flag clear", authData(0x05, 16, 16, kEs256), "No attested credential data", 0, {}},
        {"no key after the id", authData(0x45, 16, 16, {}), "Public key CBOR decode failed", 0, {}},
        // A map that declares four billion members in nine bytes is refused before decoding.
        {"map declaring more than it holds",
         authData(0x45, 1, 1, hex("bb00000000ffffffff")),
         "Public key CBOR decode failed",
         0,
         {}},
        {"key is no map", authData(0x45, 16, 16, hex("8101")), "Public key CBOR decode failed", 0, {}},
        {"ES256", authData(0x45, 16, 16, kEs256), std::nullopt, -7, es256Point},
        {"RS256 gives the modulus", authData(0x45, 0, 0, kRs256), std::nullopt, -257, hex("0102")},
        {"no algorithm gives the COSE bytes", authData(0x45, 8, 8, kNoAlg), std::nullopt, 0, kNoAlg},
        {"text labels", authData(0x45, 1, 1, kTextLabels), std::nullopt, -7, hex("040a0b0c0d")},
        {"member not bytes", authData(0x45, 1, 1, kXNotBytes), "Public key member is not a byte string", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const ParsedPublicKey parsed = parseAuthData(c.data);
            // The streamed text is evaluated only when the check fails, so the empty optional of a
            // good row is not read.
            ASSERT_FALSE(c.error) << "parsed, expected: " << *c.error;
            EXPECT_EQ(parsed.publicKeyAlgorithm, c.alg);
            ASSERT_TRUE(parsed.publicKey);
            // Compared as hex, so a mismatch prints readable bytes.
            EXPECT_EQ(parsed.publicKey->toHex(), c.key.toHex());
        } catch (const PasskeyParseError& e) {
            ASSERT_TRUE(c.error) << "refused: " << e.what();
            EXPECT_EQ(std::string(e.what()), *c.error);
        }
    }
}

// An empty coordinate is still a byte string, so unlike the text member above it raises no error.
// The algorithm is reported and the key is left out, which callers have to check before using it.
TEST(AuthenticatorData, AnEs256KeyWithAnEmptyCoordinateHasNoKey) {
    // {3: -7, -2: h'', -3: h'01'}
    const ParsedPublicKey parsed =
        parseCredentialPublicKey(hex("a30326214022"
                                     "4101"));
    EXPECT_EQ(parsed.publicKeyAlgorithm, -7);
    EXPECT_FALSE(parsed.publicKey);
}

TEST(RpId, OnlyTheManagerOrARegistrableSuffixOfItIsTaken) {
    struct Row {
        const char* rpId;
        const char* domain;
        bool accepted;
    };
    // Case is ignored, and a parent domain is accepted while a subdomain is not. "ample.com" and
    // "0.0.1" both end the domain's text, so a plain comparison of endings would let them through.
    const Row rows[] = {
        {"vpn.example.com", "vpn.example.com", true},
        {"VPN.Example.com", "vpn.example.com", true},
        {"example.com", "vpn.example.com", true},
        {"com", "vpn.example.com", false},        // a public suffix
        {"co.uk", "vpn.example.co.uk", false},    // a public suffix of two labels
        {"ample.com", "vpn.example.com", false},  // not at a label boundary
        {"other.com", "vpn.example.com", false},
        {"sub.vpn.example.com", "vpn.example.com", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"0.0.1", "127.0.0.1", false},  // an address only as itself
        {"", "vpn.example.com", false},
    };
    // The expectation does not stop the loop, so each wrong pair is reported with its two names.
    for (const Row& r : rows)
        EXPECT_EQ(isAcceptableRpId(QString::fromLatin1(r.rpId), QString::fromLatin1(r.domain)), r.accepted)
            << r.rpId << " for " << r.domain;
}

}  // namespace
