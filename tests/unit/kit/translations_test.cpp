#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

class TranslationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& t = kit::Translations::instance();
        t.clearTables();
        t.registerTable("zh_CN", {{"cancel", "取消"},
                                  {"hi", "你好, "},
                                  {"onlyZh", "仅中文"},
                                  {"desc", "支持 @formats，不超过 @size"},
                                  {"yearly", "%s 每年 %s"}});
        t.registerTable("en_US", {{"cancel", "Cancel"},
                                  {"hi", "Hi "},
                                  {"desc", "Supports @formats, up to @size"},
                                  {"yearly", "%s a year, %s"}});
        t.setFallbackLocale(QLocale(QLocale::Chinese, QLocale::China));
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        kit::Translations::instance().clearLocale();
        kit::Translations::instance().clearTables();
    }
};

TEST_F(TranslationsTest, LookupByLocaleLanguageFallbackAndKey) {
    struct Case {
        QLocale locale;
        QString key;
        QString expected;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "cancel", "Cancel"},
        {QLocale(QLocale::Chinese, QLocale::China), "cancel", "取消"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "cancel", "Cancel"},  // same language
        {QLocale(QLocale::French, QLocale::France), "cancel", "取消"},            // fallback
        {QLocale(QLocale::English, QLocale::UnitedStates), "onlyZh", "仅中文"},   // missing in English
        {QLocale(QLocale::English, QLocale::UnitedStates), "nowhere", "nowhere"},
        {QLocale(QLocale::Chinese, QLocale::China), "hi", "你好, "},
    };
    for (const Case& c : cases) {
        kit::Translations::instance().setLocale(c.locale);
        EXPECT_EQ(kit::tr(c.key), c.expected) << c.locale.name().toStdString() << " " << c.key.toStdString();
    }
}

TEST_F(TranslationsTest, NoLocaleGivesTheKey) {
    kit::Translations::instance().clearLocale();
    EXPECT_EQ(kit::tr("cancel"), "cancel");
}

TEST_F(TranslationsTest, NamedAndPositionalParameters) {
    kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(kit::trParams("desc", {{"formats", "png"}, {"size", "5MB"}}), "支持 png，不超过 5MB");
    EXPECT_EQ(kit::trParams("desc", {{"formats", "png"}}), "支持 png，不超过 @size");
    EXPECT_EQ(kit::trArgs("yearly", {"¥10", "¥120"}), "¥10 每年 ¥120");
    EXPECT_EQ(kit::trArgs("yearly", {"¥10"}), "¥10 每年 %s");
}

TEST_F(TranslationsTest, LanguageSwitchIsAnnouncedOnlyOnChange) {
    auto& t = kit::Translations::instance();
    QSignalSpy spy(&t, &kit::Translations::languageChanged);
    t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(spy.count(), 0);
    t.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(kit::tr("cancel"), "取消");
}

}  // namespace
