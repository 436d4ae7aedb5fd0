/*
 * Connects AppVersionService, which picks the locale and theme kind, to the design system that
 * applies the theme.
 */
#include "doro/main/app_language_theme.h"

#include "vexa_export/theme/app_theme.h"

namespace doro {

void applyAppTheme(AppThemeKind kind) {
    // Any kind other than chinese gets the English theme.
    vexa::AppTheme::apply(kind == AppThemeKind::chinese ? vexa::AppTheme::chinese() : vexa::AppTheme::english());
}

QLocale AppLanguageTheme::storedLocale() const { return AppVersionService::storedLocaleFor(system_.current()); }

void AppLanguageTheme::applyThemeForLocale(const QLocale& locale) {
    applyAppTheme(AppVersionService::getThemeForLocale(locale));
}

}  // namespace doro
