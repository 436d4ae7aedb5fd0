#pragma once

#include "kit/reactive.h"

#include <QColor>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace doro {

// The right-hand text's look of a row; unset parts take the row's defaults (#909399, 14, 400).
struct SettingsItemActionStyle {
    std::optional<QColor> color;
    std::optional<double> fontSize;
    std::optional<int> weight;
};

// One row of a personal-center list.
struct SettingsItemParams {
    QString label;
    std::optional<QString> actionText;
    std::optional<SettingsItemActionStyle> actionTextStyle;
    std::function<void()> onActionPressed;
    bool showDivider = true;
    kit::Rx<bool>* isLoading = nullptr;  // not owned; outlives the row
    std::optional<QString> rowSemanticIdentifier;
    std::optional<QString> actionSemanticIdentifier;
    std::optional<QString> actionTapSemanticIdentifier;
};

// The longest cut of `text` that fits `width`: its start and its end joined, no ellipsis mark.
QString middleCutText(const QString& text, const QFontMetricsF& metrics, double width);

// A settings row: the label on the left, the action text (with an arrow when tappable) or a
// spinner on the right and a bottom line. A masked value (holding "*") is drawn here, cut in the
// middle without a mark; every other row is the design system's settings row.
class SettingsItem : public QWidget {
    Q_OBJECT
public:
    explicit SettingsItem(SettingsItemParams params, QWidget* parent = nullptr);
    ~SettingsItem() override;

    const SettingsItemParams& params() const { return params_; }
    bool masked() const;
    bool loading() const { return params_.isLoading && params_.isLoading->value(); }

private:
    void build();
    QWidget* buildMasked();
    QWidget* buildDesignRow();

    SettingsItemParams params_;
    QWidget* content_ = nullptr;
    QObject* loadingContext_ = nullptr;
};

// A column of settings rows, in order.
class PersonalCenter : public QWidget {
    Q_OBJECT
public:
    explicit PersonalCenter(const QList<SettingsItemParams>& rows, QWidget* parent = nullptr);
};

}  // namespace doro
