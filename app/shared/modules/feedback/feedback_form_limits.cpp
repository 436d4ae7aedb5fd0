/*
 * Works out which images the feedback form accepts, how large they may be, whether logs can go
 * along, and how these limits read in the user's language. The core functions work on plain lists
 * and numbers; the overloads taking a ManagerConfig extract the values, with defaults for a null
 * config, and pass them on. The label overloads build on the effective limits, so the text shown
 * matches what allowedExtensions and maxImageBytes return.
 */
#include "shared/modules/feedback/feedback_form_limits.h"

#include "shared/models/manager_config.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/translations.h"

#include <QLocale>

#include <algorithm>

namespace doro {

namespace {

// A null config reads as an empty list, which allowedExtensions answers with its defaults and
// canAttachLogs with true.
QStringList managerExtensions(const ManagerConfig* config) {
    return config ? QStringList(config->supportedFileExtensions.value()) : QStringList();
}

qint64 managerMaxFileSize(const ManagerConfig* config) { return config ? config->maxFileSize.value() : 0; }

}  // namespace

QStringList FeedbackFormLimits::allowedExtensions(const QStringList& extensions) {
    static const QStringList builtIn = {QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp"),
                                        QStringLiteral("heic"), QStringLiteral("heif")};
    QStringList out;
    for (const QString& raw : extensions) {
        QString e = raw.toLower();
        if (e.startsWith(u'.')) e.remove(0, 1);
        // Order and repeats are kept. ".PNG" becomes "png" and stays, while "txt" is dropped.
        if (builtIn.contains(e)) out << e;
    }
    if (out.isEmpty())
        out = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp")};
    return out;
}

qint64 FeedbackFormLimits::maxImageBytes(qint64 managerMax) {
    // The manager can lower the built-in maximum but not raise it: 2 MiB gives 2 MiB, 10 MiB gives
    // 5 MiB, and 0 or less gives 5 MiB.
    return managerMax > 0 ? std::min(managerMax, kDefaultMaxImageBytes) : kDefaultMaxImageBytes;
}

QString FeedbackFormLimits::extensionOf(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

QString FeedbackFormLimits::formatsLabel(const QStringList& extensions, bool chinese) {
    QStringList upper;
    for (const QString& e : extensions) upper << e.toUpper();
    if (chinese) return upper.join(u'/');
    // value(0) gives an empty string for an empty list, where an index would be out of range.
    if (upper.size() <= 1) return upper.value(0);
    if (upper.size() == 2) return upper[0] + QStringLiteral(" and ") + upper[1];
    return upper.mid(0, upper.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(", and ") + upper.last();
}

QString FeedbackFormLimits::sizeLabel(qint64 bytes, bool chinese) {
    const double mb = double(bytes) / 1048576.0;
    // The whole-number test uses the integer, so rounding plays no part: 5242880 gives "5",
    // 1572864 gives "1.5".
    const bool whole = bytes % 1048576 == 0;
    const QString number = whole ? QString::number(bytes / 1048576) : QString::number(mb, 'f', 1);
    return number + (chinese ? QStringLiteral("MB") : QStringLiteral(" MB"));
}

bool FeedbackFormLimits::canAttachLogs(const QStringList& extensions) {
    if (extensions.isEmpty()) return true;
    return std::any_of(extensions.begin(), extensions.end(),
                       [](const QString& e) { return e.toLower() == QLatin1String("txt"); });
}

QStringList FeedbackFormLimits::allowedExtensions(const ManagerConfig* config) {
    return allowedExtensions(managerExtensions(config));
}
qint64 FeedbackFormLimits::maxImageBytes(const ManagerConfig* config) {
    return maxImageBytes(managerMaxFileSize(config));
}
QString FeedbackFormLimits::formatsLabel(const ManagerConfig* config, const kit::Translations& translations) {
    return formatsLabel(allowedExtensions(config), isChinese(translations));
}
QString FeedbackFormLimits::sizeLabel(const ManagerConfig* config, const kit::Translations& translations) {
    return sizeLabel(maxImageBytes(config), isChinese(translations));
}
// Takes the manager's raw list, since allowedExtensions keeps image types alone and would drop
// "txt".
bool FeedbackFormLimits::canAttachLogs(const ManagerConfig* config) { return canAttachLogs(managerExtensions(config)); }

bool FeedbackFormLimits::isChinese(const kit::Translations& translations) {
    if (AppVersionService* service = AppVersionService::instance()) return service->isChinese.value();
    const auto locale = translations.locale();
    // Without the service and without a locale in the translations, the default QLocale decides.
    return (locale ? *locale : QLocale()).language() == QLocale::Chinese;
}

}  // namespace doro
