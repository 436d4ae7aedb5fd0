#include "shared/common/i18n/country_code_sorter.h"

#include "shared/common/i18n/locale_source.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

bool chineseOrder(const LocaleSource& source) {
    const QString setting = source.languageSetting();
    if (setting == QLatin1String("zh")) return true;
    if (setting == QLatin1String("system"))
        return source.systemLocale().canonical().languageCode == QLatin1String("zh");
    return false;
}

}  // namespace

QList<CountryCodeEntity> CountryCodeSorter::sortByLanguage(QList<CountryCodeEntity> list) {
    return sortByLanguage(std::move(list), LocaleSource::registered());
}

QList<CountryCodeEntity> CountryCodeSorter::sortByLanguage(QList<CountryCodeEntity> list, const LocaleSource& source) {
    return chineseOrder(source) ? sortByPinyin(std::move(list)) : sortByEnglishName(std::move(list));
}

QList<CountryCodeEntity> CountryCodeSorter::sortByEnglishName(QList<CountryCodeEntity> list) {
    std::stable_sort(list.begin(), list.end(), [](const CountryCodeEntity& a, const CountryCodeEntity& b) {
        return QString::compare(a.enName, b.enName, Qt::CaseSensitive) < 0;
    });
    return list;
}

QList<CountryCodeEntity> CountryCodeSorter::sortByPinyin(QList<CountryCodeEntity> list) {
    struct Keyed {
        QString pinyin;
        CountryCodeEntity entity;
    };
    QList<Keyed> keyed;
    keyed.reserve(list.size());
    for (CountryCodeEntity& entity : list) keyed.append({toPinyin(entity.cnName), std::move(entity)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int byPinyin = QString::compare(a.pinyin, b.pinyin, Qt::CaseSensitive);
        if (byPinyin != 0) return byPinyin < 0;
        return QString::compare(a.entity.cnName, b.entity.cnName, Qt::CaseSensitive) < 0;
    });
    QList<CountryCodeEntity> sorted;
    sorted.reserve(keyed.size());
    for (Keyed& k : keyed) sorted.append(std::move(k.entity));
    return sorted;
}

QString CountryCodeSorter::toPinyin(const QString& text) {
    static std::mutex mutex;
    static std::unique_ptr<icu::Transliterator> transliterator;
    static bool tried = false;

    icu::UnicodeString value(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    {
        const std::lock_guard lock(mutex);
        if (!tried) {
            tried = true;
            UErrorCode status = U_ZERO_ERROR;
            transliterator.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
            if (U_FAILURE(status)) transliterator.reset();
        }
        if (transliterator) transliterator->transliterate(value);
    }

    // Strip tone marks, write ü as v, join the syllables.
    const QString latin = QString::fromUtf16(reinterpret_cast<const char16_t*>(value.getBuffer()), value.length())
                              .normalized(QString::NormalizationForm_D)
                              .replace(QStringLiteral("u\u0308"), QStringLiteral("v"))
                              .replace(QStringLiteral("U\u0308"), QStringLiteral("V"));
    QString out;
    out.reserve(latin.size());
    for (const QChar c : latin) {
        if (c.category() == QChar::Mark_NonSpacing || c.isSpace()) continue;
        out.append(c);
    }
    return out.toLower();
}
