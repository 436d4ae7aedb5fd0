#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace doro {

class KvStore;

// The manager addresses used before, kept in the key-value container: the last one, the list
// shown on the manager-address page (newest first, each once, at most 6) and whether each
// address was reached over TLS. Any number of these may exist; all read the same keys.
class ConnectionHistoryManager {
public:
    static constexpr int kMaxHistory = 6;
    static constexpr const char* kHistoryKey = "manager_connection_history";
    static constexpr const char* kLastConnectionKey = "last_connection";
    static constexpr const char* kUseTlsPrefix = "use_tls_";
    static constexpr const char* kPlaintextAllowedPrefix = "plaintext_allowed_";

    // On `store`, which must outlive the manager.
    explicit ConnectionHistoryManager(KvStore& store);

    // The stored list, every element as text; empty when nothing (or no list) is stored.
    QStringList getConnectionHistory() const;
    // Moves (or adds) `address` to the front and keeps the 6 newest.
    void addConnection(const QString& address);
    void addLastConnection(const QString& address);
    // "" when nothing is saved.
    QString getSavedLastConnection() const;
    // The saved address, or the built-in default host.
    QString getLastConnection() const;
    // None for a blank address or when no boolean is stored for it.
    std::optional<bool> getUseTls(const QString& address) const;
    // Nothing for a blank address. The address is trimmed.
    void setUseTls(const QString& address, bool useTls);
    // Whether the user allowed reaching this host unencrypted; false for a blank host.
    bool getPlaintextAllowed(const QString& host) const;
    // Nothing for a blank host. The host is trimmed.
    void setPlaintextAllowed(const QString& host);

    // The built-in default manager host (a build setting); DORO_DEFAULT_MANAGER_HOST overrides it.
    static QString defaultManagerHost();

    KvStore& store() const;

private:
    KvStore& store_;
};

}  // namespace doro
