/*
 * Sends values through serialize, parse and normalize and checks the QVariant type that comes out
 * as well as the value, since a whole number must come back as an integer and one with a fraction
 * or exponent as a double. Good input makes a round trip; bad input must give an empty optional,
 * with a reason in the error string where one is passed. The tests share no state and can run in
 * any order.
 */
#include "shared/common/storage/ordered_json.h"

#include <gtest/gtest.h>

#include <QSize>

#include <limits>

using doro::OrderedJson;
using kit::OrderedMap;

namespace {

TEST(OrderedJson, IntegersStayApartFromRealsAndKeysKeepTheirOrder) {
    OrderedMap map;
    map.insert("zeta", 1);
    map.insert("alpha", 1.0);
    // 1 << 40 is 1099511627776, past the 32-bit range, so it must be read as LongLong while the
    // small 1 above is read as Int.
    map.insert("big", qlonglong(1) << 40);
    map.insert("neg", -2.5e-3);
    map.insert("list", QVariantList{true, QVariant::fromValue(nullptr), "x"});
    // Mixes what needs escaping (quote, backslash, newline, a control character) with a character
    // that takes two QChars.
    map.insert("text", QString::fromUtf8("引号\" \\ \n\u0001 \U0001F680"));
    const QByteArray json = OrderedJson::serialize(QVariant::fromValue(map)).value();
    EXPECT_TRUE(json.indexOf("\"zeta\"") < json.indexOf("\"alpha\"")) << json.constData();
    // The ".0" is what tells the reader that this 1 is a double; written as "1" it would come back
    // as Int.
    EXPECT_TRUE(json.contains("\"alpha\": 1.0")) << json.constData();

    const auto back = OrderedJson::parse(json);
    ASSERT_TRUE(back.has_value());
    const OrderedMap read = back->value<OrderedMap>();
    // Sorted keys would start with "alpha", so this list proves insertion order.
    EXPECT_EQ(read.keys(), (QStringList{"zeta", "alpha", "big", "neg", "list", "text"}));
    EXPECT_EQ(read.value("zeta").typeId(), QMetaType::Int);
    EXPECT_EQ(read.value("alpha").typeId(), QMetaType::Double);
    EXPECT_EQ(read.value("big").typeId(), QMetaType::LongLong);
    EXPECT_EQ(read.value("big").toLongLong(), qlonglong(1) << 40);
    EXPECT_DOUBLE_EQ(read.value("neg").toDouble(), -2.5e-3);
    EXPECT_EQ(read.value("text").toString(), map.value("text").toString());
    EXPECT_EQ(read.value("list").toList().size(), 3);
    EXPECT_EQ(read.value("list").toList()[1].typeId(), QMetaType::Nullptr);
}

TEST(OrderedJson, RejectsWhatIsNotExactlyOneValue) {
    const char* bad[] = {"",    "{",        "{\"a\":1", "{\"a\":1}x", "[1,]",       "{\"a\" 1}",
                         "tru", "\"a\nb\"", "-",        "1.",         "{\"a\":01e}"};
    for (const char* text : bad) {
        // A fresh string for each text, so that a reason left from the text before cannot pass the
        // check below.
        QString error;
        EXPECT_FALSE(OrderedJson::parse(text, &error).has_value()) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    // The two escapes form one character: 0xD83D gives 0x3D << 10 = 0xF400, 0xDE80 gives 0x280,
    // and with 0x10000 added the sum is 0x1F680.
    EXPECT_EQ(OrderedJson::parse("\"\\ud83d\\ude80\"")->toString(), QString::fromUtf8("\U0001F680"));
}

TEST(OrderedJson, NormalizeGivesTheShapeThatReadingGives) {
    // QVariantMap, QStringList and unsigned are types that parsing does not give; they must turn
    // into OrderedMap, QVariantList and int, so that a value just set compares like one read from
    // disk.
    const QVariant n = *OrderedJson::normalize(QVariantMap{{"b", QStringList{"x"}}, {"a", 3u}});
    EXPECT_EQ(n.metaType(), QMetaType::fromType<OrderedMap>());
    const QVariantMap plain = OrderedJson::toPlain(n).toMap();
    EXPECT_EQ(plain.value("b").typeId(), QMetaType::QVariantList);
    EXPECT_EQ(plain.value("a").typeId(), QMetaType::Int);
    EXPECT_FALSE(OrderedJson::normalize(QVariant::fromValue(QSize(1, 2))).has_value());
}

TEST(OrderedJson, RefusesWhatTheJsonGrammarRefusesOrWhatCannotBeKeptExactly) {
    const QByteArray bad[] = {
        "01",
        "-01",
        "{\"a\": 00}",
        "[1, 012]",
        "\"\\ud800\"",           // lone high surrogate
        "\"\\udc00\"",           // lone low surrogate
        "\"\\ud83dx\"",          // high surrogate followed by plain text
        "\"\\ud83d\\u0041\"",    // high surrogate followed by a non-surrogate escape
        "{\"\\udfff\": 1}",      // in a key
        "\"\xff\"",              // invalid UTF-8 byte
        "\"\xc0\xaf\"",          // overlong encoding
        "\"\xed\xa0\x80\"",      // a surrogate encoded as UTF-8
        "\"\xe4\xb8\"",          // truncated sequence
        "18446744073709551616",  // 2^64
        "-9223372036854775809",  // below the smallest 64-bit integer
        "123456789012345678901234567890",
        "1e400",
        "NaN",
        "[1] [2]",
        "{\"a\": 1,}",
        "'a'",
    };
    for (const QByteArray& text : bad) {
        QString error;
        // The texts are printed as hex because several are not valid UTF-8.
        EXPECT_FALSE(OrderedJson::parse(text, &error).has_value()) << text.toHex().constData();
        EXPECT_FALSE(error.isEmpty()) << text.toHex().constData();
    }
    // Nesting deeper than 256 is refused before anything is built.
    for (const QByteArray& deep : {QByteArray(300, '[') + QByteArray(300, ']'), QByteArray(100000, '[')}) {
        // The first text is balanced, so depth is its one fault. The second never closes, and must
        // still be refused for its depth rather than for its missing end.
        QString error;
        EXPECT_FALSE(OrderedJson::parse(deep, &error).has_value());
        EXPECT_TRUE(error.contains("deep")) << error.toStdString();
    }
    // The reason names the fault but never the bytes around it (they may be a secret).
    QString error;
    OrderedJson::parse("{\"accessToken\": \"s3cret\\ud800\"}", &error);
    EXPECT_FALSE(error.contains("s3cret")) << error.toStdString();
    EXPECT_TRUE(error.contains("surrogate")) << error.toStdString();
}

TEST(OrderedJson, WhatIsReadIsWrittenBackUnchanged) {
    struct Case {
        QByteArray text;
        int type;
    };
    // The integers sit on the type borders: 2147483648 is one past the largest int,
    // 9223372036854775807 is the largest LongLong, and 18446744073709551615 fits ULongLong alone.
    // "-0" is read as Int, which has no negative zero.
    const Case cases[] = {
        {"\"\xef\xbb\xbfstarts with U+FEFF\"", QMetaType::QString},
        {"\"\\ufeff escaped\"", QMetaType::QString},
        {"\"nul \\u0000 inside\"", QMetaType::QString},
        {"\"\\ud83d\\ude80\"", QMetaType::QString},
        {"9223372036854775807", QMetaType::LongLong},
        {"-9223372036854775808", QMetaType::LongLong},
        {"18446744073709551615", QMetaType::ULongLong},
        {"2147483648", QMetaType::LongLong},
        {"-0", QMetaType::Int},
        {"1.0", QMetaType::Double},
        {"1e300", QMetaType::Double},
        {"0.1", QMetaType::Double},
        {"-2.5e-7", QMetaType::Double},
    };
    for (const Case& c : cases) {
        const auto read = OrderedJson::parse(c.text);
        ASSERT_TRUE(read.has_value()) << c.text.constData();
        EXPECT_EQ(read->typeId(), c.type) << c.text.constData();
        const auto written = OrderedJson::serialize(*read);
        ASSERT_TRUE(written.has_value()) << c.text.constData();
        // The second reading is compared with the first, not with the text, so the writer may
        // spell a value differently as long as type and value hold.
        const auto again = OrderedJson::parse(*written);
        ASSERT_TRUE(again.has_value()) << written->constData();
        EXPECT_EQ(again->typeId(), c.type) << written->constData();
        EXPECT_EQ(*again, *read) << c.text.constData() << " -> " << written->constData();
    }
    // The mark stands right after the opening quote, where a UTF-8 decoder could take it for a
    // byte order mark and drop it.
    EXPECT_EQ(OrderedJson::parse(cases[0].text)->toString().front(), QChar(0xfeff));
    // A key keeps a leading U+FEFF too.
    const auto map = OrderedJson::parse("{\"\xef\xbb\xbfk\": 1}")->value<OrderedMap>();
    EXPECT_EQ(map.keys(), QStringList{QString(QChar(0xfeff)) + "k"});
}

TEST(OrderedJson, ValuesWithoutAnExactJsonFormAreRefusedOnWrite) {
    // Half of a surrogate pair followed by a plain letter has no UTF-8 form.
    const QString lone = QString(QChar(0xd800)) + "x";
    const QVariant bad[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        lone,
        QStringList{"ok", lone},
        QVariantMap{{lone, 1}},
        QVariantList{1, QVariant::fromValue(QSize(1, 2))},
    };
    // One bad piece, be it a list element or a map key, refuses the whole value, and both entry
    // points must agree on that.
    for (const QVariant& v : bad) {
        EXPECT_FALSE(OrderedJson::normalize(v).has_value()) << v.typeName();
        EXPECT_FALSE(OrderedJson::serialize(v).has_value()) << v.typeName();
    }
}

}  // namespace
