#pragma once

#include "shared/common/attribution/registration_attribution.h"

#include <QDateTime>

#include <optional>

namespace doro {

// The attribution record in the key-value container: "registration_attribution" (the JSON form
// plus "captured_at", UTC ISO 8601), "registration_current_platform" and
// "google_play_install_referrer_handled". A record is valid for 7 days after capture.
class RegistrationAttributionStorage {
public:
    RegistrationAttributionStorage() = delete;

    static constexpr qint64 kValiditySeconds = 604'800;
    static constexpr const char* kRecordKey = "registration_attribution";
    static constexpr const char* kCurrentPlatformKey = "registration_current_platform";
    static constexpr const char* kReferrerHandledKey = "google_play_install_referrer_handled";

    // Stores the platform, then the record captured now.
    static void write(const RegistrationAttribution& record);
    // The record while it is valid; an expired or undated one is removed and reads as none.
    static std::optional<RegistrationAttribution> read();
    // read(), else a record holding only the stored current platform, else none.
    static std::optional<RegistrationAttribution> readForRegistration();
    static bool isWithinValidityPeriod(const QDateTime& capturedAt);
    static void clear();
    static void setCurrentPlatform(const QString& platform);
    static bool googlePlayReferrerHandled();
    static void markGooglePlayReferrerHandled();
};

}  // namespace doro
