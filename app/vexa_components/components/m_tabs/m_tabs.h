#pragma once

#include "vexa_components/vexa/core/component_definition.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {

class Ticker;

struct MTabsInputs {
    QStringList labels{QStringLiteral("账号登录"), QStringLiteral("验证码登录")};
    int activeIndex = 0;
    QList<std::optional<QString>> tabIdentifiers;
    std::optional<QString> rightPanelIdentifier;
    QString rightPanelText = QStringLiteral("注册");
    QString rightPanelPrefixText;
    QString rightPanelHighlightText;
    QVariantMap rightComponent;
    bool showArrow = false;
    bool disabled = false;
    QVariantMap theme;
    std::function<void(int)> onTabChanged;
    std::function<void()> onRightPanelTap;
};

struct MTabsLook {
    bool natural = false;
    double height = 32;
    QVariant heightValue;
    double tabGap = 20;
    double indicatorHeight = 2;
    double indicatorGap = 4;
    double rightGap = 8;
    double horizontalPadding = 0;
    double verticalPadding = 0;
    QString align = QStringLiteral("spaceBetween");
    QColor active{0xFF1677FFu};
    QColor inactive{0xFF8C8C8Cu};
    QColor rightPanel{0xFF1677FFu};
    QColor rightPrefix{0xFF1F1F1Fu};
    double disabledOpacity = 0.5;
};

// One tab: its text over an underline that grows to 24 px in 120 ms when it becomes active.
class LoginTabLabel : public QWidget {
    Q_OBJECT
public:
    LoginTabLabel(QString text, bool active, const MTabsLook& look, QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return active_; }
    QString text() const { return text_; }
    // The underline as drawn now.
    double underlineWidth() const { return shownWidth_; }
    QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void step();

    QString text_;
    bool active_;
    MTabsLook look_;
    Ticker* ticker_;
    double fromWidth_ = 0;
    double shownWidth_ = 0;
    bool tappable_ = true;
    friend class MTabs;
};

// A row of text tabs with an underline under the active one, and an optional right panel: a
// link, a prefix with a highlighted link, or an embedded component. It keeps no selection: the
// caller rebuilds it with the new active index.
class MTabs : public QWidget {
    Q_OBJECT
public:
    MTabs(MTabsVariantConfig variant, MTabsInputs inputs, QWidget* parent = nullptr);

    // A rebuild by the caller; tabs that stay animate their underline to the new state.
    void setInputs(MTabsVariantConfig variant, MTabsInputs inputs);

    const MTabsLook& look() const { return look_; }
    const MTabsInputs& inputs() const { return inputs_; }
    int count() const { return int(tabs_.size()); }
    LoginTabLabel* tabAt(int index) const { return tabs_.value(index); }
    QWidget* tabsArea() const { return area_; }
    // The right panel, none when the bar has no right content.
    QWidget* rightPanel() const { return right_; }
    bool hasRightContent() const;
    bool isSegmented() const;
    double opacity() const { return inputs_.disabled ? look_.disabledOpacity : 1.0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build(bool keepTabs);
    QWidget* buildRight();
    QWidget* buildLink(const QString& text);
    QWidget* buildRightComponent();
    void relayout();
    double tabsNaturalWidth() const;
    double tabsHeight() const;

    MTabsVariantConfig variant_;
    MTabsInputs inputs_;
    MTabsLook look_;
    QWidget* area_ = nullptr;
    QList<LoginTabLabel*> tabs_;
    QWidget* right_ = nullptr;
};

// Width of an embedded settings row: "width" as a number or numeric text, else 160.
double tabsRightComponentWidth(const QVariantMap& props);

}  // namespace vexa
