/*
 * Checks how campaign data from launch links and install referrers becomes a registration record,
 * how long the record stays valid, and how a service collects it from the host. Parsing normalises
 * and cleans the values and yields no record when none is left. The storage adds the capture time
 * and keeps the platform under a separate key, so the platform outlives an expired record. The
 * service asks the host for the launch link over a method channel and then listens for links sent
 * later, each usable one replacing the stored record.
 */
#include "shared/common/attribution/registration_attribution.h"
#include "shared/common/attribution/registration_attribution_service.h"
#include "shared/common/attribution/registration_attribution_storage.h"

#include "../storage/storage_fixture.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include "kit/clock.h"

#include <QCoreApplication>

using doro::RegistrationAttribution;
using doro::RegistrationAttributionService;
using doro::RegistrationAttributionStorage;

namespace {

TEST(RegistrationAttribution, ParsingLaunchLinks) {
    struct Case {
        const char* link;
        bool record;
        const char* source;
        const char* campaign;
        const char* visitor;
    };
    // Scheme and host ignore letter case, and a slash after the host is allowed. A plus sign is a
    // space and %2B a real plus, so a+b%2Bc reads "a b+c". An unknown source such as facebook is
    // dropped, but the campaign still makes a record; "direct" alone leaves nothing to record.
    // Control characters such as %0A are removed.
    const Case cases[] = {
        {"doro://open?utm_source=INS&visitor_id=abc", true, "instagram", "", "abc"},
        {"doro://open?utm_source=direct", false, "", "", ""},
        {"doro://open?utm_source=facebook&utm_campaign=spring", true, "", "spring", ""},
        {"DORO://OPEN?utm_campaign=a+b%2Bc", true, "", "a b+c", ""},
        {"doro://open/?utm_campaign=x", true, "", "x", ""},
        {"doro://close?utm_campaign=x", false, "", "", ""},
        {"https://open?utm_campaign=x", false, "", "", ""},
        {"doro://open", false, "", "", ""},
        {"not a link at all", false, "", "", ""},
        {"doro://open?utm_campaign=%0Abad%07", true, "", "bad", ""},
    };
    for (const Case& c : cases) {
        const auto r = RegistrationAttribution::tryParseOpenAppUri(c.link, "windows");
        // Asserted because the row's values are read from the record below; a row without a record
        // ends at the next line.
        ASSERT_EQ(r.has_value(), c.record) << c.link;
        if (!r) continue;
        EXPECT_EQ(r->platform(), "windows");
        EXPECT_EQ(r->utmSource(), c.source) << c.link;
        EXPECT_EQ(r->utmCampaign(), c.campaign) << c.link;
        EXPECT_EQ(r->visitorId(), c.visitor) << c.link;
    }
    const QString longValue(1000, 'v');
    const auto r = RegistrationAttribution::tryParseOpenAppUri("doro://open?session_id=" + longValue + "&other=1", "x");
    ASSERT_TRUE(r.has_value());
    // One filled value is enough for a record, and it is cut to 256 of the 1000 characters.
    EXPECT_EQ(r->sessionId().size(), 256);
    // "x" is no known platform, so it falls back to "portal".
    EXPECT_EQ(r->platform(), "portal");
}

TEST(RegistrationAttribution, NormalisationAndJsonOrder) {
    // Names are trimmed and lower-cased before the comparison: " Web " becomes "web", which maps
    // to "portal" just as the unknown "tv" does.
    const std::pair<const char*, const char*> platforms[] = {{" Web ", "portal"},
                                                             {"portal", "portal"},
                                                             {"LINUX", "linux"},
                                                             {"google_store", "google_store"},
                                                             {"tv", "portal"}};
    for (const auto& [in, out] : platforms) EXPECT_EQ(doro::AttributionPlatform::normalize(in), out) << in;
    // Several spellings lead to one name. "direct" and unknown sources become empty, which means
    // no source.
    const std::pair<const char*, const char*> sources[] = {
        {"Xiaohongshu", "red_note"}, {"rednote", "red_note"}, {"TikTok", "tiktok"},
        {"youtube", "youtube"},      {"DIRECT", ""},          {"other", ""}};
    for (const auto& [in, out] : sources) EXPECT_EQ(doro::AttributionUtmSource::normalize(in), out) << in;

    const RegistrationAttribution r("windows", "ins", "m", "c", "s", "v");
    // The keys keep the order in which they were added. Sorted by name, session_id would come
    // before utm_source.
    EXPECT_EQ(r.toJson().keys(),
              (QStringList{"platform", "utm_source", "utm_medium", "utm_campaign", "session_id", "visitor_id"}));
    // The right side is a plain record, so the comparison also fails if fromJson returns nothing.
    EXPECT_EQ(RegistrationAttribution::fromJson(QVariant::fromValue(r.toJson())), r);
    EXPECT_FALSE(RegistrationAttribution::fromJson("text").has_value());
}

TEST(RegistrationAttribution, InstallReferrer) {
    auto r = RegistrationAttribution::tryParseGooglePlayInstallReferrer("?utm_source=youtube&utm_medium=cpc");
    ASSERT_TRUE(r.has_value());
    // The caller passes no platform here; a referrer from the store implies it.
    EXPECT_EQ(r->platform(), "google_store");
    EXPECT_EQ(r->utmSource(), "youtube");
    // The separators themselves are encoded, so the text must be decoded before it is split: %3D
    // gives "=" and %26 gives "&", which leaves two values.
    r = RegistrationAttribution::tryParseGooglePlayInstallReferrer("utm_campaign%3Dspring%26visitor_id%3Dz");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->utmCampaign(), "spring");
    EXPECT_EQ(r->visitorId(), "z");
    EXPECT_FALSE(RegistrationAttribution::tryParseGooglePlayInstallReferrer("  ").has_value());
    EXPECT_FALSE(RegistrationAttribution::tryParseGooglePlayInstallReferrer("utm_source=direct").has_value());
}

class AttributionStorageTest : public doro::test::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        // The clock belongs to the fixture while the pointer to it is global, so TearDown takes it
        // back before the fixture is destroyed.
        kit::Clock::setInstance(&clock);
    }
    void TearDown() override {
        kit::Clock::setInstance(nullptr);
        StorageFixture::TearDown();
    }
    // A fixed start in UTC makes the stored capture time predictable on any machine.
    kit::FakeClock clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC).toMSecsSinceEpoch()};
};

// A cut that split a surrogate pair, or a kept bidi override or line separator, changed the record
// between writing and reading it back.
TEST_F(AttributionStorageTest, ValuesAreWholeCharactersWithoutFormatControls) {
    const QString emoji = QString::fromUtf8("\U0001F600");
    // The emoji takes two UTF-16 units, so this text has 257, one more than the limit. A cut at
    // 256 would leave half a pair, so the whole emoji is dropped and 255 remain.
    const QString campaign = QString(255, QLatin1Char('c')) + emoji;
    // Holds a bidi override, line and paragraph separators, a zero-width space, a tab and a lone
    // surrogate between the letters; only the letters remain.
    const QString visitor = QString::fromUtf8("a\u202Eb\u2028c\u200Bd\u2029e\tf") + QChar(0xD800) + "g";
    const RegistrationAttribution record("windows", "", "", campaign, "", visitor);
    EXPECT_EQ(record.utmCampaign(), QString(255, QLatin1Char('c')));
    EXPECT_EQ(record.visitorId(), "abcdefg");
    // 254 letters and the two units of the emoji make exactly 256, so nothing is cut.
    EXPECT_EQ(RegistrationAttribution::cleanValue(QString(254, QLatin1Char('x')) + emoji).size(), 256);
    RegistrationAttributionStorage::write(record);
    EXPECT_EQ(RegistrationAttributionStorage::read(), record);

    // The same values in percent-encoded form: cleaning must come after decoding, or the emoji and
    // the override would pass as plain ASCII.
    const auto link = RegistrationAttribution::tryParseOpenAppUri(
        "doro://open?utm_campaign=" + QString(255, QLatin1Char('c')) + "%F0%9F%98%80&visitor_id=x%E2%80%AEy",
        "windows");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->utmCampaign(), QString(255, QLatin1Char('c')));
    EXPECT_EQ(link->visitorId(), "xy");
}

TEST_F(AttributionStorageTest, ValidityWindow) {
    const RegistrationAttribution record("windows", "tiktok", "", "c", "", "");
    RegistrationAttributionStorage::write(record);
    const QVariantMap stored = store->read("registration_attribution").toMap();
    EXPECT_EQ(stored.value("captured_at"), "2026-03-04T05:06:07.000Z");
    // Read with the order kept, since a QVariantMap sorts its keys; the capture time comes after
    // the record's own values.
    EXPECT_EQ(store->readOrdered("registration_attribution").value<doro::OrderedMap>().keys().last(), "captured_at");

    clock.advance((6 * 24 + 23) * 3600 * 1000LL);  // 6 days 23 hours
    EXPECT_EQ(RegistrationAttributionStorage::read(), record);
    clock.advance(3600 * 1000LL);  // exactly 7 days
    // The limit itself is already too late: a record is valid for less than 7 days. Reading an
    // expired record also deletes it, as the next check shows.
    EXPECT_EQ(RegistrationAttributionStorage::read(), std::nullopt);
    EXPECT_FALSE(store->contains("registration_attribution"));

    // Only the platform is left for the registration.
    const auto forRegistration = RegistrationAttributionStorage::readForRegistration();
    ASSERT_TRUE(forRegistration.has_value());
    EXPECT_EQ(forRegistration->platform(), "windows");
    EXPECT_FALSE(forRegistration->hasSourceData());

    store->remove("registration_current_platform");
    EXPECT_EQ(RegistrationAttributionStorage::readForRegistration(), std::nullopt);

    // An undated record is removed at the next read.
    store->write("registration_attribution", QVariantMap{{"utm_campaign", "x"}});
    EXPECT_EQ(RegistrationAttributionStorage::read(), std::nullopt);
    EXPECT_FALSE(store->contains("registration_attribution"));
}

TEST_F(AttributionStorageTest, ServiceRecordsTheLaunchLinkAndLaterLinks) {
    engine::MessengerHub hub;
    const engine::MethodChannel host(hub.nativeSide(), "doro/deep_link");
    int startCalls = 0;
    // The handler must be in place before initialize, whose startListening call is answered here
    // with the launch link.
    host.setMethodCallHandler([&](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method == "startListening") {
            ++startCalls;
            result.success(QString("doro://open?utm_source=ins&visitor_id=first"));
        } else {
            result.notImplemented();
        }
    });
    RegistrationAttributionService service("windows");
    QCoro::waitFor(service.initialize(hub.appSide()));
    QCoro::waitFor(service.initialize(hub.appSide()));  // a second call does nothing
    // The host is asked once for both initialize calls.
    EXPECT_EQ(startCalls, 1);
    EXPECT_EQ(store->read("registration_current_platform"), "windows");
    ASSERT_TRUE(RegistrationAttributionStorage::read().has_value());
    EXPECT_EQ(RegistrationAttributionStorage::read()->visitorId(), "first");

    // A link forwarded later replaces the record; links without campaign data are ignored.
    bool answered = false;
    host.invokeMethod("onUri", QString("doro://open?utm_campaign=later"),
                      [&](const engine::MethodResponse& r) { answered = r.isSuccess(); });
    // Neither this link nor the number after it may replace the record: the first has no campaign
    // data, the second is not text.
    host.invokeMethod("onUri", QString("doro://open?utm_source=direct"));
    host.invokeMethod("onUri", 42);
    // The answer arrives through the event loop. The limit of ten rounds makes a missing answer
    // fail the test instead of hanging it.
    for (int i = 0; i < 10 && !answered; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(answered);
    // One more round gives the two later messages a chance to do harm before the record is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(RegistrationAttributionStorage::read()->utmCampaign(), "later");
    // The new record replaces the old one as a whole: the visitor of the launch link is gone, not
    // merged in.
    EXPECT_EQ(RegistrationAttributionStorage::read()->visitorId(), "");
}

TEST_F(AttributionStorageTest, AHostWithoutTheChannelLeavesAttributionOff) {
    engine::MessengerHub hub;
    RegistrationAttributionService service("windows");
    // No handler is set on the host side. The call must still finish, and the platform is stored
    // without a link.
    QCoro::waitFor(service.initialize(hub.appSide()));
    EXPECT_FALSE(store->contains("registration_attribution"));
    EXPECT_EQ(store->read("registration_current_platform"), "windows");
    EXPECT_EQ(RegistrationAttributionService::systemPlatform(), "linux");
}

}  // namespace
