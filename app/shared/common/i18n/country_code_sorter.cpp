/*
 * Sorts country entries by English name or by pinyin, as the language setting decides, and makes
 * the pinyin keys with ICU. One transliterator and one memo of finished keys serve all threads
 * behind a single mutex. The background preparation holds that mutex while it builds, so a sort
 * that needs the transliterator meanwhile waits for it. Both sorts are stable: entries that
 * compare equal keep their incoming order.
 */
#include "shared/common/i18n/country_code_sorter.h"

#include "shared/common/i18n/locale_source.h"

#include <QHash>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// For "system" this asks the operating system's locale alone, whereas
// PhoneCodeHelper::isChineseMode prefers the app's or the view's locale, so the two can answer
// differently.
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
    // The order goes by character code, not by locale rules, so capitals come before small
    // letters.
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
    // The keys are made once per entry, before sorting, since the comparator runs many times and
    // each lookup takes the mutex. Braces evaluate left to right, so `cnName` is read before the
    // entity is moved away.
    for (CountryCodeEntity& entity : list) keyed.append({toPinyin(entity.cnName), std::move(entity)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int byPinyin = QString::compare(a.pinyin, b.pinyin, Qt::CaseSensitive);
        if (byPinyin != 0) return byPinyin < 0;
        // Different names with the same pinyin are ordered by their characters, which keeps the
        // result independent of the input order.
        return QString::compare(a.entity.cnName, b.entity.cnName, Qt::CaseSensitive) < 0;
    });
    QList<CountryCodeEntity> sorted;
    sorted.reserve(keyed.size());
    for (Keyed& k : keyed) sorted.append(std::move(k.entity));
    return sorted;
}

namespace {

// The process-wide Han-Latin transliterator, built once on first use; it lives as long as the
// process (never destroyed, so a thread still using it at exit finds it whole). Null when ICU
// has no such transliterator. Used only under `transliteratorMutex()`.
std::mutex& transliteratorMutex() {
    static std::mutex mutex;
    return mutex;
}

// Pinyin already made, by source text. Used only under `transliteratorMutex()`.
QHash<QString, QString>& pinyinMemo() {
    static QHash<QString, QString> memo;
    return memo;
}

// The caller must hold `transliteratorMutex()`. A failed build is remembered too: the static then
// stays null and no later call tries again.
icu::Transliterator* hanLatinLocked() {
    static icu::Transliterator* const transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
        return U_FAILURE(status) ? nullptr : made.release();
    }();
    return transliterator;
}

bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

}  // namespace

void CountryCodeSorter::prepareInBackground() {
    std::thread([] {
        const std::lock_guard lock(transliteratorMutex());
        hanLatinLocked();
    }).detach();
}

QString CountryCodeSorter::toPinyin(const QString& text) {
    // Nothing to transliterate in plain ASCII.
    if (isAscii(text)) {
        // This path needs neither lock nor ICU: "Hong Kong" becomes "hongkong". Empty text also
        // ends here and stays empty.
        QString out = text.toLower();
        out.removeIf([](QChar c) { return c.isSpace(); });
        return out;
    }
    // The same few names (networks, nodes, countries) are sorted again and again.
    {
        const std::lock_guard lock(transliteratorMutex());
        const auto known = pinyinMemo().constFind(text);
        // The string is copied out before the lock is released, as another thread may clear the
        // memo right afterwards.
        if (known != pinyinMemo().constEnd()) return *known;
    }
    // ICU's string holds its own copy, so transliterating in place leaves `text` intact for use as
    // the memo key.
    icu::UnicodeString value(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    bool transliterated = false;
    {
        const std::lock_guard lock(transliteratorMutex());
        if (icu::Transliterator* transliterator = hanLatinLocked()) {
            transliterator->transliterate(value);
            transliterated = true;
        }
    }

    // Strip tone marks, write ü as v, join the syllables.
    const QString latin = QString::fromUtf16(reinterpret_cast<const char16_t*>(value.getBuffer()), value.length())
                              .normalized(QString::NormalizationForm_D)
                              .replace(QStringLiteral("u\u0308"), QStringLiteral("v"))
                              .replace(QStringLiteral("U\u0308"), QStringLiteral("V"));
    // The ü replacement has to come before this loop, which drops the remaining marks. "lǜ sè"
    // decomposes to u, diaeresis, grave; the first two become "v", then the grave and the space
    // go, leaving "lvse".
    QString out;
    out.reserve(latin.size());
    for (const QChar c : latin) {
        if (c.category() == QChar::Mark_NonSpacing || c.isSpace()) continue;
        out.append(c);
    }
    out = out.toLower();
    // Without a transliterator the text keeps its Chinese characters, and that result is not
    // remembered. The memo is emptied whole once it holds 1024 entries, which bounds its size.
    if (transliterated) {
        constexpr qsizetype kRemembered = 1024;
        const std::lock_guard lock(transliteratorMutex());
        if (pinyinMemo().size() >= kRemembered) pinyinMemo().clear();
        pinyinMemo().insert(text, out);
    }
    return out;
}
