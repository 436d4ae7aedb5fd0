#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace doro {

class SecureStore;

// Static accessors of the session, selection, device and last-login keys of the default
// key-value container (KvStore::instance()). Readers answer at once from memory; writers start
// the store's write and return; the awaitable ones resume once their change is on disk.
// "accessToken" and "refreshToken" live in the OS secure store (see TokenStore) and keep these
// accessors all the same.
class UserLoginStorage {
public:
    UserLoginStorage() = delete;

    // Start-up, after the container is open: loads the tokens from the secure store (QtKeychain
    // unless another is given). Without a reachable secure store they live in memory for the run.
    static QCoro::Task<> initSecureTokens(std::unique_ptr<SecureStore> secure = {});
    // Resumes once the tokens have been loaded from the secure store (or found unreachable). The
    // start-up does not await the secure store; whatever decides from the session awaits this
    // before reading the tokens.
    static QCoro::Task<> secureTokensReady();

    // --- session ---
    static QString getAccessToken();  // "" when absent
    static void setAccessToken(const QString& token);
    static QString getRefreshToken();
    static void setRefreshToken(const QString& token);
    static QString getUser();  // "user_name"
    static void setUser(const QString& name);

    // --- selection ---
    static QString getNetworkID();
    static void setNetwork(const QString& id);
    static QString getNetworkName();
    static void setNetworkName(const QString& name);
    static QString getServerID();  // "Auto" for the automatic choice
    static void setServerId(const QString& id);
    static QString getServerName();
    static void setServerName(const QString& name);
    static bool getServerAutoSelect();  // false when absent
    static void setServerAutoSelect(bool on);
    // Remembers the display name of a node; nothing when either text is blank after trimming.
    static void setConnectedNodeName(const QString& name, const QString& nodeId);
    static QString getConnectedNodeName(const QString& nodeId);  // "" when unknown

    // --- tunnel key, MFA gate, device, version prompt ---
    static void setGrpcPubKey(const QString& key);
    static QCoro::Task<> removePubKey();
    static QString getPendingMfaGate();  // "" when absent
    static void setPendingMfaGate(const QString& mode);
    static QCoro::Task<> clearPendingMfaGate();
    static void setDeviceSerialNumberKey(const QString& id);
    // "deviceSerialNumberKey", else the older "deviceIdKey", else "".
    static QString getDeviceSerialNumber();
    // Stores now, in whole milliseconds since the epoch, under "version_ignore_timestamp".
    static void setVersionIgnoreTimestamp();

    // --- last-login snapshot (no defaults: an absent key reads as none) ---
    static std::optional<QString> getLastLoginMethod();
    static void setLastLoginMethod(const QString& method);
    static std::optional<QString> getLastLoginAccount();
    static void setLastLoginAccount(const QString& account);
    static std::optional<QString> getLastLoginAccountId();
    static void setLastLoginAccountId(const QString& id);
    static std::optional<QString> getLastLoginPhoneCountryCode();
    static void setLastLoginPhoneCountryCode(const QString& code);
    static std::optional<QString> getLastLoginPhoneIsoCode();
    static void setLastLoginPhoneIsoCode(const QString& code);
    static std::optional<QString> getLastLoginAccountType();
    static void setLastLoginAccountType(const QString& type);
    static std::optional<QString> getLastPasskeyCredentialId();
    // {"accountId", "rpId", "credentialIds"} with the identifiers once each, in first-seen order.
    static void setLastLoginLocalPasskeys(const QString& accountId, const QStringList& credentialIds,
                                          const QString& rpId);
    // The stored map, or none.
    static std::optional<QVariantMap> getLastLoginLocalPasskeys();
    // Remove one part of the snapshot: the method, the account, the phone's dial and ISO codes,
    // the account type.
    static void removeLastLoginMethod();
    static void removeLastLoginAccount();
    static void removeLastLoginPhoneCountry();
    static void removeLastLoginAccountType();
    // Removes the nine snapshot keys.
    static QCoro::Task<> clearLastLoginSnapshot();

    // Sign-out and manager switch: removes the session, selection and node-name keys, the tunnel
    // key, the pending MFA gate and the feedback device snapshot. The last-login snapshot, the
    // language, the device identifier, the manager address, its history and TLS choices, the
    // login-methods cache and the attribution data stay.
    static QCoro::Task<> removeAll();

    // True as soon as an access token is stored (awaiting the store's write), false after 1 s.
    static QCoro::Task<bool> waitForAccessToken();

    // Key names.
    static constexpr const char* kAccessToken = "accessToken";
    static constexpr const char* kRefreshToken = "refreshToken";
    static constexpr const char* kUserName = "user_name";
    static constexpr const char* kSelectedNetwork = "selected_network";
    static constexpr const char* kSelectedNetworkName = "selected_network_name";
    static constexpr const char* kSelectedServer = "selected_server";
    static constexpr const char* kSelectedServerName = "selected_server_name";
    static constexpr const char* kSelectedServerAutoSelect = "selected_server_auto_select";
    static constexpr const char* kConnectedNodeNameCache = "connected_node_name_cache";
    static constexpr const char* kGrpcPubKey = "grpcPubKey";
    static constexpr const char* kPendingMfaGate = "pending_mfa_gate";
    static constexpr const char* kDeviceSerialNumber = "deviceSerialNumberKey";
    static constexpr const char* kDeviceId = "deviceIdKey";
    static constexpr const char* kVersionIgnoreTimestamp = "version_ignore_timestamp";
    static constexpr const char* kLastLoginMethod = "last_login_method";
    static constexpr const char* kLastLoginAccount = "last_login_account";
    static constexpr const char* kLastLoginAccountId = "last_login_account_id";
    static constexpr const char* kLastLoginPhoneCountryCode = "last_login_phone_country_code";
    static constexpr const char* kLastLoginPhoneIsoCode = "last_login_phone_iso_code";
    static constexpr const char* kLastLoginAccountType = "last_login_account_type";
    static constexpr const char* kLastPasskeyCredentialId = "last_passkey_credential_id";
    static constexpr const char* kLastLoginLocalPasskeys = "last_login_local_passkey_credentials";
    static constexpr const char* kLastLoginHasPasskey = "last_login_has_passkey";
};

// Accessors of the app keys: language, app version, agreement, feedback device snapshot.
class AppVersionStorage {
public:
    AppVersionStorage() = delete;

    static QString getLanguage();  // "zh", "en", or "system" when absent
    static void setLanguage(const QString& language);
    // Back to "system".
    static void clearLanguage();
    // The stored language unless "system"; else "zh" when the device locale's language is
    // Chinese, otherwise "en".
    static QString resolveWebLanguage();
    static QString resolveWebLanguage(const QLocale& deviceLocale);
    static QString getAppVersion();  // "" when absent
    static void setAppVersion(const QString& version);
    static void setPrivacyPolicyAccepted();
    // The stored snapshot (a map, or JSON text of a map), or none.
    static std::optional<QVariantMap> getFeedbackDeviceInfoSnapshot();
    // Stored as JSON text.
    static void setFeedbackDeviceInfoSnapshot(const QVariantMap& snapshot);
    // Stores `json` as it is (the caller fixes the key order).
    static void setFeedbackDeviceInfoSnapshotText(const QString& json);
    static void clearFeedbackDeviceInfoSnapshot();

    static constexpr const char* kSelectedLanguage = "selected_language";
    static constexpr const char* kAppVersion = "app_version";
    static constexpr const char* kPrivacyPolicyAccepted = "privacy_policy_accepted";
    static constexpr const char* kFeedbackDeviceInfoSnapshot = "feedback_device_info_snapshot";
};

}  // namespace doro
