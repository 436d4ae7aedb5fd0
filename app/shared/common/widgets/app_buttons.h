#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QColor>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {
class MButtonVexa;
}

namespace doro {

// "#rrggbb" in lower case, with the alpha pair after it when the colour is not opaque.
QString colorToHex(const QColor& color);

// A copy of `style` whose "$disabled" map (a copy of the present one, or a new one) has the given
// background, label colour and, when given, border.
QVariantMap applyVexaDisabledColors(const QVariantMap& style, const QVariant& background, const QVariant& text,
                                    const std::optional<QVariant>& border = std::nullopt);
// The assist-coloured border of width 1 on the style and on each of its state maps.
QVariantMap applyButtonBorderToken(const QVariantMap& style);
// A minimum width of "60.0px", no maximum width, and with `height` the three height keys.
QVariantMap applyDialogButtonSize(const QVariantMap& style, std::optional<double> height);
// "$hover" and "$active" replaced by the style's own colours and border.
QVariantMap freezeInteraction(const QVariantMap& style);

// The global token map with the disabled fill "bg-fill-subtle" set to #E5E6EB; made once.
const QVariantMap& appButtonTheme();

struct AppVexaButtonParams {
    QString text;
    std::function<void()> onPressed;
    bool loading = false;
    bool disabled = false;
    QString variant = QStringLiteral("primary-buttonSet");
    std::optional<QColor> backgroundColor;
    std::optional<QColor> textColor;
    std::optional<QString> textColorToken;
    std::optional<QColor> borderColor;
    std::optional<double> fontSize;
    std::optional<double> minWidth;
    std::optional<double> borderRadius;
    std::optional<double> horizontalPadding;
    std::optional<QString> icon;
    std::optional<double> height;
    std::optional<QString> semanticIdentifier;
    std::optional<QColor> disabledBackgroundColor;
    std::optional<QColor> disabledBorderColor;
    std::optional<QColor> disabledTextColor;
};

// The variant an AppVexaButton hands to the button set, and its props.
vexa::VariantConfig appVexaButtonVariant(const AppVexaButtonParams& params);
QVariantMap appVexaButtonProps(const AppVexaButtonParams& params);

// One design-system button with the app's colour, size and disabled rules.
class AppVexaButton : public QWidget {
    Q_OBJECT
public:
    explicit AppVexaButton(AppVexaButtonParams params, QWidget* parent = nullptr);

    const AppVexaButtonParams& params() const { return params_; }
    vexa::MButtonVexa* button() const { return button_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return !params_.height; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppVexaButtonParams params_;
    vexa::MButtonVexa* button_ = nullptr;
};

struct AppVexaButtonPairParams {
    QString cancelText;
    QString confirmText;
    std::function<void()> onCancel;
    std::function<void()> onConfirm;
    bool confirmEnabled = true;
    bool confirmLoading = false;
    QString variant = QStringLiteral("primary-buttonSet");
    std::optional<double> height;
    bool expand = true;
    std::optional<double> horizontalPadding;
    bool freezeCancelInteraction = false;
    std::optional<QColor> confirmDisabledTextColor;
    std::optional<QString> cancelSemanticIdentifier;
    std::optional<QString> confirmSemanticIdentifier;
};

vexa::VariantConfig appVexaButtonPairVariant(const AppVexaButtonPairParams& params);
QVariantMap appVexaButtonPairProps(const AppVexaButtonPairParams& params);

// A cancel and a confirm button in one design-system button set.
class AppVexaButtonPair : public QWidget {
    Q_OBJECT
public:
    explicit AppVexaButtonPair(AppVexaButtonPairParams params, QWidget* parent = nullptr);

    const AppVexaButtonPairParams& params() const { return params_; }
    vexa::MButtonVexa* button() const { return button_; }
    // Enables or disables the confirm button (a rebuild of the set).
    void setConfirmEnabled(bool enabled);
    // A new confirm label and enabled state in one rebuild.
    void setConfirm(const QString& text, bool enabled);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return !params_.height; }
    int heightForWidth(int width) const override;

private:
    AppVexaButtonPairParams params_;
    vexa::MButtonVexa* button_ = nullptr;
};

// The small close cross in a 25 by 25 box.
class KVRIconButton : public QWidget {
    Q_OBJECT
public:
    explicit KVRIconButton(std::function<void()> onPressed = {}, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> onPressed_;
    bool pressed_ = false;
};

// The back arrow with an optional label; the whole row takes taps.
class CommonBackButton : public QWidget {
    Q_OBJECT
public:
    explicit CommonBackButton(std::function<void()> onTap = {}, const QString& label = {}, QWidget* parent = nullptr);
    QWidget* labelWidget() const { return label_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onTap_;
    QWidget* label_ = nullptr;
};

}  // namespace doro
