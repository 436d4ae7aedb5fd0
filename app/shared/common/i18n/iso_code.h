#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A region code of ISO 3166-1 alpha-2 ("US", "CN"), as the phone-number library enumerates them.
class IsoCode {
public:
    // The region whose code is exactly `name` (case-sensitive), if the library knows it.
    static std::optional<IsoCode> fromName(const QString& name);
    // Every known region code, sorted.
    static const QStringList& values();
    // Loads the phone-number library's metadata (some 13 ms) and the codes on a thread of their
    // own, so that the first page asking for them does not build them on the UI thread.
    static void prepareInBackground();

    const QString& name() const { return m_name; }

    bool operator==(const IsoCode&) const = default;

private:
    friend class IsoCodeToPhoneCode;
    explicit IsoCode(QString name) : m_name(std::move(name)) {}

    QString m_name;
};
