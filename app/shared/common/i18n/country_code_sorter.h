#pragma once

#include "shared/common/i18n/country_code_entity.h"

#include <QList>
#include <QString>

class LocaleSource;

// Orders the country picker: by the pinyin of the Chinese names when the language setting is
// Chinese ("zh", or "system" on a Chinese operating system), else by the English names.
class CountryCodeSorter {
public:
    static QList<CountryCodeEntity> sortByLanguage(QList<CountryCodeEntity> list);
    static QList<CountryCodeEntity> sortByLanguage(QList<CountryCodeEntity> list, const LocaleSource& source);

    static QList<CountryCodeEntity> sortByEnglishName(QList<CountryCodeEntity> list);
    static QList<CountryCodeEntity> sortByPinyin(QList<CountryCodeEntity> list);

    // Toneless pinyin, syllables joined, "ü" as "v": "绿色" → "lvse".
    static QString toPinyin(const QString& text);
    // Builds the transliteration tables (a tenth of a second or more) on a thread of their own,
    // so that the first sort on the UI thread does not wait for them.
    static void prepareInBackground();
};
