/*
 * Checks the binary value codec and the method-call envelopes built on it. Valid values go through
 * the encode and decode helpers and must come back equal. Malformed messages are put together byte
 * by byte: a tag (0 null, 7 string, 12 list, 13 map), then a size where the type has one, then the
 * content. A size is one byte when small, or the byte 255 followed by four bytes, lowest first.
 * Bad input must give an error with a text, and lengths are checked against the bytes really
 * present before memory is spent on them.
 */
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QVariantList>
#include <QVariantMap>

#include <limits>

using engine::MethodCall;
using engine::MethodResponse;
using engine::StandardMessageCodec;
using engine::StandardMethodCodec;

namespace {

// Uses EXPECT because ASSERT cannot return from a function that has a result. A failed encode is
// recorded and the test goes on with whatever bytes there are.
QByteArray encode(const QVariant& v) {
    QByteArray out;
    QString error;
    EXPECT_TRUE(StandardMessageCodec::encode(v, out, &error)) << error.toStdString();
    return out;
}

QVariant roundTrip(const QVariant& v) {
    const auto d = StandardMessageCodec::decode(encode(v));
    EXPECT_TRUE(d.ok) << d.error.toStdString();
    return d.value;
}

struct RoundTripCase {
    const char* name;
    QVariant value;
    // The type is compared separately because QVariant equality can hold between different number
    // types, which would hide an int that came back as a 64-bit value.
    int expectedType;
};

TEST(StandardMessageCodec, RoundTripsEveryType) {
    QVariantMap nested{{"list", QVariantList{1, QVariantList{QString("deep"), QVariant()}}},
                       {"map", QVariantMap{{"k", qlonglong(5)}}}};
    // The extremes of both integer widths show that each keeps its own type. The lengths 300 and
    // 70000 are picked to pass 255 and 65535, so that each needs the next wider size field.
    const RoundTripCase cases[] = {
        {"null", QVariant(), QMetaType::UnknownType},
        {"true", QVariant(true), QMetaType::Bool},
        {"false", QVariant(false), QMetaType::Bool},
        {"int32 zero", QVariant(0), QMetaType::Int},
        {"int32 min", QVariant(std::numeric_limits<int>::min()), QMetaType::Int},
        {"int32 max", QVariant(std::numeric_limits<int>::max()), QMetaType::Int},
        {"int64 min", QVariant(std::numeric_limits<qlonglong>::min()), QMetaType::LongLong},
        {"int64 max", QVariant(std::numeric_limits<qlonglong>::max()), QMetaType::LongLong},
        {"double", QVariant(-1.25e300), QMetaType::Double},
        {"empty string", QVariant(QString("")), QMetaType::QString},
        {"non-ASCII string", QVariant(QString::fromUtf8("连接 ✓ Ω 🚀")), QMetaType::QString},
        {"bytes", QVariant(QByteArray("\x00\x01\xff", 3)), QMetaType::QByteArray},
        {"empty bytes", QVariant(QByteArray()), QMetaType::QByteArray},
        {"empty list", QVariant(QVariantList{}), QMetaType::QVariantList},
        {"nested", QVariant(nested), QMetaType::QVariantMap},
        {"long string (uint16 size)", QVariant(QString(300, QChar('x'))), QMetaType::QString},
        {"longer bytes (uint32 size)", QVariant(QByteArray(70000, 'b')), QMetaType::QByteArray},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant back = roundTrip(c.value);
        EXPECT_EQ(back.metaType().id(), c.expectedType);
        EXPECT_EQ(back, c.value);
    }
}

TEST(StandardMessageCodec, WidensTypesItLacks) {
    // 4000000000 is above the int32 maximum of 2147483647, so an unsigned int has to come back as
    // a 64-bit value to keep its number.
    EXPECT_EQ(roundTrip(QVariant(uint(4000000000u))), QVariant(qlonglong(4000000000LL)));
    EXPECT_EQ(roundTrip(QVariant(QStringList{"a", "b"})), QVariant(QVariantList{QString("a"), QString("b")}));
    EXPECT_EQ(roundTrip(QVariant(1.5f)).metaType().id(), QMetaType::Double);

    QByteArray out;
    QString error;
    // QPoint has no counterpart in the format. Encoding must report that and leave no partial
    // bytes behind.
    EXPECT_FALSE(StandardMessageCodec::encode(QVariant(QPoint(1, 2)), out, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(out.isEmpty());
}

TEST(StandardMessageCodec, MalformedInputGivesAClearError) {
    // A valid message, so that the truncated and trailing cases fail only because of the three
    // bytes cut off or the one added.
    const QByteArray good = encode(QVariantMap{{"name", QString("value")}, {"n", 7}});
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray absurdList;
    // Claims 0x7fffffff, or 2147483647, elements with no bytes behind them.
    absurdList.append(char(12)).append(char(255)).append("\xff\xff\xff\x7f", 4);
    QByteArray absurdString;
    // Claims 0x40000000 bytes and brings three. The length argument is needed because appending a
    // plain C string would stop at the first zero byte.
    absurdString.append(char(7)).append(char(255)).append("\x00\x00\x00\x40", 4).append("abc");
    QByteArray badUtf8;
    // 0xc3 opens a two-byte sequence, but 0x28 is not a continuation byte.
    badUtf8.append(char(7)).append(char(2)).append("\xc3\x28", 2);
    QByteArray intKeyMap;
    intKeyMap.append(char(13)).append(char(1)).append(encode(QVariant(1))).append(encode(QVariant(2)));
    QByteArray repeatedKey;
    // Two entries with the same key: decoding must refuse the map instead of letting one value
    // silently replace the other.
    repeatedKey.append(char(13)).append(char(2));
    repeatedKey.append(encode(QString("k"))).append(encode(QVariant(1)));
    repeatedKey.append(encode(QString("k"))).append(encode(QVariant(2)));
    QByteArray deep;
    // One-element lists around a final null are well formed and their sizes add up, so only the
    // depth can be refused. Without a limit, a recursive decoder could run out of stack here.
    for (int i = 0; i < 100000; ++i) deep.append(char(12)).append(char(1));
    deep.append(char(0));

    const Case cases[] = {
        {"empty", QByteArray()},
        {"truncated", good.left(good.size() - 3)},
        {"trailing bytes", good + QByteArray(1, '\0')},
        {"unknown tag", QByteArray(1, char(42))},
        {"truncated int64", QByteArray("\x04\x01\x02", 3)},
        {"absurd list length", absurdList},
        {"absurd string length", absurdString},
        {"invalid UTF-8", badUtf8},
        {"non-string map key", intKeyMap},
        {"repeated map key", repeatedKey},
        {"nested too deeply", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = StandardMessageCodec::decode(c.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_FALSE(d.error.isEmpty());
    }
}

TEST(StandardMessageCodec, KeepsALeadingByteOrderMarkInStrings) {
    const QString text = QString(QChar(0xFEFF)) + QStringLiteral("a");
    EXPECT_EQ(roundTrip(text).toString(), text);
    QByteArray raw;
    // Size 4 is three bytes of byte order mark plus one letter. The literal is split because
    // "\xbfb" would be read as a single hex escape.
    raw.append(char(7)).append(char(4)).append(
        "\xef\xbb\xbf"
        "b",
        4);
    const auto d = StandardMessageCodec::decode(raw);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.value.toString(), QString(QChar(0xFEFF)) + QStringLiteral("b"));
}

// Lists nested inside each other, each claiming as many elements as bytes remain: decoding fails
// on the missing elements without reserving memory for all the claims.
TEST(StandardMessageCodec, NestedListClaimsAreNotReservedInFull) {
    QByteArray bytes;
    const int levels = 200;
    // 4194304 elements, as many as the zero bytes at the end. Each claim looks possible when
    // measured only against the bytes left, yet reserving for all 200 levels would mean 838860800
    // values.
    const quint32 claim = 4u << 20;
    for (int i = 0; i < levels; ++i) {
        bytes.append(char(12)).append(char(255));
        for (int b = 0; b < 4; ++b) bytes.append(char((claim >> (8 * b)) & 0xff));
    }
    bytes.append(QByteArray(4 << 20, char(0)));
    const auto d = StandardMessageCodec::decode(bytes);
    EXPECT_FALSE(d.ok);
}

// A claim is measured against the bytes left after the elements the enclosing lists and maps still
// owe: the innermost list of a 4 MiB message of nested claims is refused at its length, before its
// elements are read (not after filling a list of four million values).
TEST(StandardMessageCodec, ClaimsCountTheBytesEnclosingContainersStillOwe) {
    // Builds the long size form: 4194304 is 0x00400000 and becomes 255, 0, 0, 64, 0.
    const auto size32 = [](quint32 n) {
        QByteArray b(1, char(255));
        for (int i = 0; i < 4; ++i) b.append(char((n >> (8 * i)) & 0xff));
        return b;
    };
    const quint32 claim = 4u << 20;
    QByteArray nestedLists;
    for (int i = 0; i < 200; ++i) nestedLists.append(char(12)).append(size32(claim));
    nestedLists.append(QByteArray(claim, char(0)));
    // A map of two entries whose first value is a list claiming every byte after it.
    QByteArray inMap;
    // The second entry still needs bytes for its key and value, so the first value may not claim
    // all that remain.
    inMap.append(char(13)).append(char(2)).append(encode(QString("a"))).append(char(12)).append(size32(claim));
    inMap.append(QByteArray(claim, char(0)));
    // A string claiming the bytes the enclosing list's second element needs.
    QByteArray stringInList;
    // Three bytes follow the string's size, but one is owed to the list's second element. Only two
    // are free, so a length of 3 is refused.
    stringInList.append(char(12)).append(char(2)).append(char(7)).append(char(3)).append("abc");
    const struct {
        const char* name;
        QByteArray bytes;
        // A fragment of the expected error text. It shows that the length itself was refused, not
        // a missing element found later.
        const char* error;
    } cases[] = {
        {"nested lists", nestedLists, "list length"},
        {"list in a map", inMap, "list length"},
        {"string in a list", stringInList, "exceeds the message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = StandardMessageCodec::decode(c.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_TRUE(d.error.contains(QLatin1String(c.error))) << d.error.toStdString();
    }
    // Exactly enough bytes for every element still decodes.
    QByteArray exact;
    // After the inner list's size three bytes remain and the outer list is owed one, so a claim of
    // two just fits.
    exact.append(char(12)).append(char(2)).append(char(12)).append(char(2)).append(char(0)).append(char(0));
    exact.append(char(0));
    const auto d = StandardMessageCodec::decode(exact);
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(d.value, QVariant(QVariantList{QVariantList{QVariant(), QVariant()}, QVariant()}));
}

TEST(StandardMethodCodec, CallsAndEnvelopesRoundTrip) {
    QByteArray bytes;
    ASSERT_TRUE(StandardMethodCodec::encodeMethodCall({"start", QVariantMap{{"name", QString("doro_client")}}}, bytes));
    const auto call = StandardMethodCodec::decodeMethodCall(bytes);
    ASSERT_TRUE(call.ok);
    EXPECT_EQ(call.call.method, "start");
    EXPECT_EQ(call.call.arguments.toMap().value("name"), QString("doro_client"));

    const MethodResponse ok = StandardMethodCodec::decodeResponse(
        StandardMethodCodec::encodeResponse(MethodResponse::success(QVariantList{1, 2})));
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_EQ(ok.value, QVariant(QVariantList{1, 2}));

    const MethodResponse err = StandardMethodCodec::decodeResponse(StandardMethodCodec::encodeResponse(
        MethodResponse::error("START_FAILED", "no tunnel", QVariantMap{{"why", QString("x")}})));
    EXPECT_TRUE(err.isError());
    EXPECT_EQ(err.errorCode, "START_FAILED");
    EXPECT_EQ(err.errorMessage, "no tunnel");
    EXPECT_EQ(err.errorDetails.toMap().value("why"), QString("x"));

    // Not implemented is sent as an empty reply, so empty bytes are a valid answer here, unlike in
    // the value codec.
    EXPECT_TRUE(StandardMethodCodec::encodeResponse(MethodResponse::notImplemented()).isEmpty());
    EXPECT_TRUE(StandardMethodCodec::decodeResponse(QByteArray()).isNotImplemented());
}

TEST(StandardMethodCodec, MalformedCallsAndRepliesAreErrors) {
    // The method name comes first and must be a string, here it is a number. The next line leaves
    // out the argument, which has to be present even when it is null.
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(encode(QVariant(5)) + encode(QVariant())).ok);
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(encode(QVariant(QString("m")))).ok);  // no argument
    // The name claims five bytes and only two follow.
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(QByteArray("\x07\x05"
                                                                  "ab",
                                                                  4))
                     .ok);

    for (const QByteArray& reply :
         {QByteArray(1, char(9)), QByteArray("\x00\x2a", 2), QByteArray("\x01\x03\x00\x00\x00\x00", 6)}) {
        const MethodResponse r = StandardMethodCodec::decodeResponse(reply);
        EXPECT_TRUE(r.isError());
        // The receiving side makes this code itself, so a caller sees an unreadable reply as an
        // ordinary error response.
        EXPECT_EQ(r.errorCode, "malformed-reply");
    }
}

}  // namespace
