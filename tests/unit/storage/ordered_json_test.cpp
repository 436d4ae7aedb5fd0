#include "shared/common/storage/ordered_json.h"

#include <gtest/gtest.h>

#include <QSize>

using doro::OrderedJson;
using kit::OrderedMap;

namespace {

TEST(OrderedJson, IntegersStayApartFromRealsAndKeysKeepTheirOrder) {
    OrderedMap map;
    map.insert("zeta", 1);
    map.insert("alpha", 1.0);
    map.insert("big", qlonglong(1) << 40);
    map.insert("neg", -2.5e-3);
    map.insert("list", QVariantList{true, QVariant::fromValue(nullptr), "x"});
    map.insert("text", QString::fromUtf8("引号\" \\ \n\u0001 \U0001F680"));
    const QByteArray json = OrderedJson::serialize(QVariant::fromValue(map));
    EXPECT_TRUE(json.indexOf("\"zeta\"") < json.indexOf("\"alpha\"")) << json.constData();
    EXPECT_TRUE(json.contains("\"alpha\": 1.0")) << json.constData();

    const auto back = OrderedJson::parse(json);
    ASSERT_TRUE(back.has_value());
    const OrderedMap read = back->value<OrderedMap>();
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
        QString error;
        EXPECT_FALSE(OrderedJson::parse(text, &error).has_value()) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    EXPECT_EQ(OrderedJson::parse("\"\\ud83d\\ude80\"")->toString(), QString::fromUtf8("\U0001F680"));
}

TEST(OrderedJson, NormalizeGivesTheShapeThatReadingGives) {
    const QVariant n = *OrderedJson::normalize(QVariantMap{{"b", QStringList{"x"}}, {"a", 3u}});
    EXPECT_EQ(n.metaType(), QMetaType::fromType<OrderedMap>());
    const QVariantMap plain = OrderedJson::toPlain(n).toMap();
    EXPECT_EQ(plain.value("b").typeId(), QMetaType::QVariantList);
    EXPECT_EQ(plain.value("a").typeId(), QMetaType::Int);
    EXPECT_FALSE(OrderedJson::normalize(QVariant::fromValue(QSize(1, 2))).has_value());
}

}  // namespace
