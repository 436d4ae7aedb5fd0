#pragma once

#include "shared/base/base_controller.h"
#include "shared/base/base_view.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace doro {

// The side panel's destinations; the order is the destination index.
enum class HomeNavDestination { mySubscription = 0, loginDevices = 1, moreSettings = 2 };
inline constexpr int kHomeNavDestinationCount = 3;

// The icon file and tooltip key of a destination; the first one's key follows the manager's
// subscription switch.
QString homeNavIconFile(HomeNavDestination destination);
QString homeNavTooltipKey(HomeNavDestination destination, bool subscriptionEnabled);

class CommonHomeNavBarController : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;

protected:
    void init() override {}
    void close() override {}
};

// The tooltip of the rail: shown at once above its button on a white rounded box.
class HomeNavTooltip : public QWidget {
    Q_OBJECT
public:
    explicit HomeNavTooltip(QWidget* parent);
    void showAbove(QWidget* anchor, const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

// A destination's icon button: the icon in the brand colour when selected, a light tint on hover.
class HomeNavItemButton : public QAbstractButton {
    Q_OBJECT
public:
    HomeNavItemButton(const QString& iconFile, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }
    QColor iconColor() const;
    QSize sizeHint() const override { return {36, 36}; }

signals:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString iconFile_;
    bool selected_ = false;
    bool hovered_ = false;
};

// The refresh and the panel-toggle button: the image tinted while the pointer is held on it.
class HomeNavImageButton : public QAbstractButton {
    Q_OBJECT
public:
    HomeNavImageButton(const QString& iconFile, int height, QWidget* parent = nullptr);
    void setImage(const QString& iconFile);
    QString image() const { return iconFile_; }
    void setPressedLook(bool pressed);
    bool pressedLook() const { return pressedLook_; }
    QSize sizeHint() const override { return {42, height_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString iconFile_;
    int height_;
    bool pressedLook_ = false;
};

// The home page's navigation rail: a button per destination, refresh and the panel toggle. It
// keeps no navigation state; the home page sets the selection and receives every tap.
class CommonHomeNavBar : public BaseView<CommonHomeNavBarController> {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(int index)> onItemSelected;
        std::function<void()> onTogglePanel;
        std::function<void()> onRefresh;
    };

    explicit CommonHomeNavBar(Callbacks callbacks, QWidget* parent = nullptr);
    // The tooltip lives on the window; it goes with the rail.
    ~CommonHomeNavBar() override;

    void setSelectedIndex(std::optional<int> index);
    std::optional<int> selectedIndex() const { return selectedIndex_; }

    bool refreshPressed() const { return refreshPressed_; }
    bool togglePressed() const { return togglePressed_; }
    HomeNavTooltip* tooltip() const { return tooltip_; }

protected:
    std::shared_ptr<CommonHomeNavBarController> createController() override {
        return std::make_shared<CommonHomeNavBarController>();
    }
    void initState() override;
    void rebuild() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showTooltip(int index);
    QString tooltipText(int index) const;

    Callbacks callbacks_;
    std::optional<int> selectedIndex_;
    bool refreshPressed_ = false;
    bool togglePressed_ = false;
    std::array<HomeNavItemButton*, kHomeNavDestinationCount> items_{};
    HomeNavImageButton* refresh_ = nullptr;
    HomeNavImageButton* toggle_ = nullptr;
    QPointer<HomeNavTooltip> tooltip_;
    int tooltipIndex_ = -1;
};

}  // namespace doro
