/*
 * Builds attribution records from an app link, an install referrer or a stored map. Both link
 * parsers pass through formQuery and fromQuery, and every parsed or restored record goes through
 * the constructor, which cleans the values and normalises platform and source. The parsers return
 * none when no source data remains, whereas fromJson keeps such a record. toJson and fromJson must
 * use the same keys.
 */
#include "shared/common/attribution/registration_attribution.h"

#include <QUrl>
#include <QUrlQuery>

namespace doro {
namespace {

// A form query: "+" is a blank.
QUrlQuery formQuery(QString encoded) {
    // Must happen while the text is still encoded, because a real plus is written %2B there:
    // "a+b%2Bc" becomes "a%20b%2Bc" and is later read as "a b+c".
    encoded.replace(QLatin1Char('+'), QLatin1String("%20"));
    return QUrlQuery(encoded);
}

QString param(const QUrlQuery& query, const char* name) {
    // An absent name gives an empty string, and the first value wins when a name is repeated.
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

std::optional<RegistrationAttribution> fromQuery(const QUrlQuery& query, const QString& platform) {
    RegistrationAttribution record(platform, param(query, "utm_source"), param(query, "utm_medium"),
                                   param(query, "utm_campaign"), param(query, "session_id"),
                                   param(query, "visitor_id"));
    // Tested on the cleaned record, so a query holding only utm_source=direct gives none: that
    // source normalises to "".
    if (!record.hasSourceData()) return std::nullopt;
    return record;
}

// Values of other types count as absent instead of being converted, so a stored number 5 gives "".
QString textOf(const QVariant& v) { return v.typeId() == QMetaType::QString ? v.toString() : QString(); }

}  // namespace

QString AttributionPlatform::normalize(const QString& platform) {
    const QString p = platform.trimmed().toLower();
    static const QStringList known = {"ios_store", "google_store", "mac_store", "android", "macos", "linux", "windows"};
    if (known.contains(p)) return p;
    return QStringLiteral("portal");
}

QString AttributionUtmSource::normalize(const QString& source) {
    const QString s = source.trimmed().toLower();
    if (s == QLatin1String("ins") || s == QLatin1String("instagram")) return QStringLiteral("instagram");
    if (s == QLatin1String("tiktok")) return QStringLiteral("tiktok");
    if (s == QLatin1String("rednote") || s == QLatin1String("red_note") || s == QLatin1String("xiaohongshu"))
        return QStringLiteral("red_note");
    if (s == QLatin1String("youtube")) return QStringLiteral("youtube");
    // An unknown source is dropped, but the record can still count through its other fields.
    return {};
}

QString RegistrationAttribution::cleanValue(const QString& value) {
    QString out;
    out.reserve(qMin<qsizetype>(value.size(), kMaxValueLength));
    for (qsizetype i = 0; i < value.size();) {
        const QChar c = value.at(i);
        // A character beyond the 16-bit range takes two units. Its category must be looked up from
        // the combined code point, since each half alone would only count as a surrogate.
        const bool pair = c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate();
        const qsizetype len = pair ? 2 : 1;
        const char32_t cp = pair ? QChar::surrogateToUcs4(c, value.at(i + 1)) : c.unicode();
        // Advances before the checks below, so that skipping a character cannot stall the loop.
        i += len;
        // Control and format characters (bidi overrides, zero-width marks), line and paragraph
        // separators, and halves of a surrogate pair are dropped.
        if (!pair && c.isSurrogate()) continue;
        const QChar::Category category = QChar::category(cp);
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            continue;
        // The cut falls between characters.
        if (out.size() + len > kMaxValueLength) break;
        // The index is already past the character, hence the step back by its length. With 255
        // units kept, a two-unit character ends the text at 255.
        out += QStringView(value).mid(i - len, len);
    }
    return out;
}

// The source is cleaned before it is matched, so "tiktok" with a zero-width space inside is still
// recognised. The platform needs no cleaning because normalize returns only fixed names.
RegistrationAttribution::RegistrationAttribution(QString platform, QString utmSource, QString utmMedium,
                                                 QString utmCampaign, QString sessionId, QString visitorId)
    : platform_(AttributionPlatform::normalize(platform)),
      utmSource_(AttributionUtmSource::normalize(cleanValue(utmSource))),
      utmMedium_(cleanValue(utmMedium)),
      utmCampaign_(cleanValue(utmCampaign)),
      sessionId_(cleanValue(sessionId)),
      visitorId_(cleanValue(visitorId)) {}

bool RegistrationAttribution::hasSourceData() const {
    return !utmSource_.isEmpty() || !utmMedium_.isEmpty() || !utmCampaign_.isEmpty() || !sessionId_.isEmpty() ||
           !visitorId_.isEmpty();
}

OrderedMap RegistrationAttribution::toJson() const {
    OrderedMap map;
    map.insert(QStringLiteral("platform"), platform_);
    map.insert(QStringLiteral("utm_source"), utmSource_);
    map.insert(QStringLiteral("utm_medium"), utmMedium_);
    map.insert(QStringLiteral("utm_campaign"), utmCampaign_);
    map.insert(QStringLiteral("session_id"), sessionId_);
    map.insert(QStringLiteral("visitor_id"), visitorId_);
    return map;
}

std::optional<RegistrationAttribution> RegistrationAttribution::fromJson(const QVariant& value) {
    QVariantMap map;
    if (value.metaType() == QMetaType::fromType<OrderedMap>()) map = value.value<OrderedMap>().toVariantMap();
    else if (value.typeId() == QMetaType::QVariantMap) map = value.toMap();
    else return std::nullopt;
    // Going through the constructor cleans stored values again. Missing keys become "", except the
    // platform, which becomes "portal".
    return RegistrationAttribution(textOf(map.value("platform")), textOf(map.value("utm_source")),
                                   textOf(map.value("utm_medium")), textOf(map.value("utm_campaign")),
                                   textOf(map.value("session_id")), textOf(map.value("visitor_id")));
}

std::optional<RegistrationAttribution> RegistrationAttribution::tryParseOpenAppUri(const QString& link,
                                                                                   const QString& platform) {
    // Strict parsing rejects a malformed link, where the default mode would try to repair it.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    // QUrl lower-cases scheme and host, so their case in the link does not matter. The path is not
    // looked at.
    if (url.scheme() != QLatin1String("doro") || url.host() != QLatin1String("open")) return std::nullopt;
    // The query is taken still encoded, because formQuery must be able to tell "+" from "%2B".
    return fromQuery(formQuery(url.query(QUrl::FullyEncoded)), platform);
}

std::optional<RegistrationAttribution> RegistrationAttribution::tryParseGooglePlayInstallReferrer(
    const QString& referrer) {
    QString text = referrer.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Left in place, the question mark would become part of the first parameter's name.
    if (text.startsWith(QLatin1Char('?'))) text.remove(0, 1);
    // A wholly encoded referrer has no plain "=": "utm_source%3Dtiktok%26utm_medium%3Dvideo" is
    // decoded once to "utm_source=tiktok&utm_medium=video". When a plain "=" is present this step
    // is skipped, since decoding early could turn a "%26" inside a value into a separator.
    if (!text.contains(QLatin1Char('=')) && text.toLower().contains(QLatin1String("%3d")))
        text = QUrl::fromPercentEncoding(text.toUtf8());
    return fromQuery(formQuery(text), QStringLiteral("google_store"));
}

}  // namespace doro
