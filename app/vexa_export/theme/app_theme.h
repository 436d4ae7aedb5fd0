#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

QT_FORWARD_DECLARE_CLASS(QWidget)

namespace vexa {

// One application theme built from the tokens.
struct AppThemeData {
    QString fontFamily;
    QStringList fallbackFamilies;
    QColor pageBackground;
    QColor bodyTextColor;
    int bodyTextWeight = 400;
    QColor topBarBackground;
    int topBarElevation = 0;
    bool topBarTitleCentered = true;
    QColor topBarTitleColor;
    double topBarTitleSize = 16;
    int topBarTitleWeight = 500;
    QString topBarTitleFamily;
    QColor disabledButtonBackground;
};

class AppTheme {
public:
    AppTheme() = delete;
    static const AppThemeData& english();
    static const AppThemeData& chinese();
    // Sets the font family (with its fallbacks) and the palette on a widget tree, or on the whole
    // application when `widget` is null.
    static void apply(const AppThemeData& theme, QWidget* widget = nullptr);
};

}  // namespace vexa
