#pragma once

#include "doro/main/root_view_services.h"

#include "shared/services/app_version/app_version_service.h"

namespace doro {

// Hands a theme kind to the design system (Chinese or English application theme).
void applyAppTheme(AppThemeKind kind);

// The design system's theme switch, for the language service.
class AppThemeApplier final : public ThemeApplier {
public:
    void apply(AppThemeKind kind) override { applyAppTheme(kind); }
};

// The language service's stored locale (over the device locale `system`) and its theme for a
// locale.
class AppLanguageTheme final : public LanguageTheme {
public:
    explicit AppLanguageTheme(const SystemLocale& system) : system_(system) {}
    QLocale storedLocale() const override;
    void applyThemeForLocale(const QLocale& locale) override;

private:
    const SystemLocale& system_;
};

}  // namespace doro
