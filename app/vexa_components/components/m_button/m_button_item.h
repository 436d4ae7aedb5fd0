#pragma once

#include "vexa_components/components/m_button/state_style.h"

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vexa {

class Ticker;

struct MButtonItemInputs {
    QString text;
    std::optional<QString> icon;
    std::optional<QString> semanticIdentifier;
    QVariantMap style;
    bool disabled = false;
    bool loading = false;
    std::optional<QString> forcedState;
    std::function<void()> onTap;
};

// The style of one state, read into numbers and colours.
struct MButtonLook {
    QColor fill;
    QColor border;
    QColor content;
    double radius = 6;
    double borderWidth = 0;
    double hPad = 16;
    double vPad = 8;
    double fontSize = 14;
    double iconSize = 16;
    double iconGap = 8;
    int weight = 400;
    std::optional<double> widthFactor;  // from "width", else "itemBoxWidth"
    bool fullWidth = false;             // "width" has the factor 1
    bool widthHasOtherFactor = false;
    std::optional<double> boxWidth;
    std::optional<double> boxHeight;
    double minWidth = 0;
    double maxWidth = 0;  // 0 = unbounded
    double minHeight = 0;
    double maxHeight = 0;
    Qt::Alignment align = Qt::AlignHCenter;
    bool hasMaxWidth = false;
    bool hasMaxHeight = false;
};

MButtonLook readButtonLook(const QVariantMap& stateStyle, const ThemeResolver& resolver);

// One button of a button set: picks its state, resolves that state's style and draws it. Press,
// release, keyboard activation (Space, and Return or Enter) and the accessible button come from
// QAbstractButton; a click calls `onTap`. `pressed` is the pointer's: a key never shows the
// pressed state.
class MButtonItem : public QAbstractButton {
    Q_OBJECT
public:
    MButtonItem(std::shared_ptr<const ThemeResolver> resolver, MButtonItemInputs inputs, QWidget* parent = nullptr);
    ~MButtonItem() override;

    // New inputs; the interaction flags are kept.
    void setInputs(std::shared_ptr<const ThemeResolver> resolver, MButtonItemInputs inputs);
    const MButtonItemInputs& inputs() const { return inputs_; }

    bool isInteractive() const;
    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    bool hasFocusHighlight() const { return focusHighlight_; }
    bool isFocusedFlag() const { return focused_; }
    bool showsFocusRing() const;

    std::optional<QString> stateKey() const;
    QVariantMap stateStyle() const;
    const MButtonLook& look() const { return look_; }
    // The decoration as drawn now (mid-animation values while it changes).
    MButtonLook shownLook() const;

    // The box this button takes when offered `offered` width (infinite: unbounded); `tight`
    // forces the offered width. `slotWidth` receives the width it occupies in a row.
    QSizeF layoutSize(double offered, bool tight, double* slotWidth = nullptr) const;

    // Calls `onTap` while the button is enabled.
    void activate();

signals:
    // Emitted when a change of state may change this button's size.
    void lookChanged();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh(bool animate);
    void setHovered(bool hovered);
    // `pressed` follows the button's down state while the pointer holds it.
    void syncPressed();
    QFont textFont() const;
    QSizeF contentSize() const;

    std::shared_ptr<const ThemeResolver> resolver_;
    MButtonItemInputs inputs_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool pointerDown_ = false;
    bool focusHighlight_ = false;
    bool focused_ = false;

    MButtonLook look_;
    MButtonLook from_;
    Ticker* decoration_;
    Ticker* spinner_;
    QPixmap iconPixmap_;
    QString iconSource_;
};

}  // namespace vexa
