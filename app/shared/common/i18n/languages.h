#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

// The translation table: every text a user sees, by key, in Chinese ("zh_CN") and English ("en_US").
// Both locales hold the same keys. Each call builds its table anew.
namespace i18n {

inline constexpr char kZhCn[] = "zh_CN";
inline constexpr char kEnUs[] = "en_US";

// Key → Chinese text.
QHash<QString, QString> zh_CN();
// Key → English text.
QHash<QString, QString> en_US();

// Both tables by locale name, "zh_CN" first.
QList<std::pair<QString, QHash<QString, QString>>> keys();

}  // namespace i18n
