#pragma once

#include "shared/common/storage/ordered_json.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace doro {

// "portal" and "web" give "portal"; "ios_store", "google_store", "mac_store", "android",
// "macos", "linux" and "windows" give themselves; anything else "portal".
struct AttributionPlatform {
    static QString normalize(const QString& platform);
};

// "" and "direct" give ""; "ins"/"instagram", "tiktok", "rednote"/"red_note"/"xiaohongshu",
// "youtube" give "instagram", "tiktok", "red_note", "youtube"; anything else "".
struct AttributionUtmSource {
    static QString normalize(const QString& source);
};

// The campaign parameters of a launch link, remembered for the next account registration.
// Every field is text, "" when absent. Parameter values are cut to 256 UTF-16 units at a
// character boundary and freed of control and format characters.
class RegistrationAttribution {
public:
    static constexpr int kMaxValueLength = 256;

    RegistrationAttribution() = default;
    RegistrationAttribution(QString platform, QString utmSource, QString utmMedium, QString utmCampaign,
                            QString sessionId, QString visitorId);

    const QString& platform() const { return platform_; }
    const QString& utmSource() const { return utmSource_; }
    const QString& utmMedium() const { return utmMedium_; }
    const QString& utmCampaign() const { return utmCampaign_; }
    const QString& sessionId() const { return sessionId_; }
    const QString& visitorId() const { return visitorId_; }

    // Any field but the platform is set.
    bool hasSourceData() const;
    // "platform", "utm_source", "utm_medium", "utm_campaign", "session_id", "visitor_id", in order.
    OrderedMap toJson() const;

    // None unless `value` is a map (QVariantMap or OrderedMap).
    static std::optional<RegistrationAttribution> fromJson(const QVariant& value);
    // A doro://open?... link with campaign parameters; none for anything else.
    static std::optional<RegistrationAttribution> tryParseOpenAppUri(const QString& link, const QString& platform);
    // A store install-referrer query ("utm_source=...&..."), possibly percent-encoded once.
    static std::optional<RegistrationAttribution> tryParseGooglePlayInstallReferrer(const QString& referrer);

    // Drops control and format characters, line separators and lone surrogates, then cuts to
    // 256 UTF-16 units without splitting a character.
    static QString cleanValue(const QString& value);

    bool operator==(const RegistrationAttribution&) const = default;

private:
    QString platform_;
    QString utmSource_;
    QString utmMedium_;
    QString utmCampaign_;
    QString sessionId_;
    QString visitorId_;
};

}  // namespace doro
