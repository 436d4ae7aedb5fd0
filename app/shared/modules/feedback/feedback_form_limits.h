#pragma once

#include <QString>
#include <QStringList>

class ManagerConfig;

namespace kit {
class Translations;
}

namespace doro {

// The limits of the feedback form's attachments, from the manager's file configuration.
class FeedbackFormLimits {
public:
    static constexpr int kMaxImages = 5;
    static constexpr qint64 kDefaultMaxImageBytes = 5242880;
    static constexpr int kMaxContentLength = 500;

    // The manager's extensions lower-cased, one leading "." stripped, kept when built in;
    // png, jpg, jpeg, webp when none remains.
    static QStringList allowedExtensions(const QStringList& managerExtensions);
    // min(the manager's maximum when above 0, 5 MiB).
    static qint64 maxImageBytes(qint64 managerMaxFileSize);
    // The text after the last "." of `path`, lower-cased; "" without one.
    static QString extensionOf(const QString& path);
    // Chinese: PNG/JPG; English: "PNG", "PNG and JPG", "PNG, JPG, and WEBP".
    static QString formatsLabel(const QStringList& extensions, bool chinese);
    // "5 MB" / "5MB"; one decimal when not whole.
    static QString sizeLabel(qint64 bytes, bool chinese);
    // Logs go as a .txt file: allowed when the manager lists nothing or lists "txt".
    static bool canAttachLogs(const QStringList& managerExtensions);

    // The same from the manager configuration (the built-in limits without one) and the display
    // language: the language service's, else the locale of `translations`.
    static QStringList allowedExtensions(const ManagerConfig* config);
    static qint64 maxImageBytes(const ManagerConfig* config);
    static QString formatsLabel(const ManagerConfig* config, const kit::Translations& translations);
    static QString sizeLabel(const ManagerConfig* config, const kit::Translations& translations);
    static bool canAttachLogs(const ManagerConfig* config);
    static bool isChinese(const kit::Translations& translations);
};

}  // namespace doro
