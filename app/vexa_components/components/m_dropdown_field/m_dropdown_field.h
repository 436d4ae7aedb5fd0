#pragma once

#include "vexa_components/components/m_dropdown_field/variant.h"

#include <QPointer>
#include <QWidget>

namespace kit {
class OverlayLayer;
class Timer;
}  // namespace kit

namespace vexa {

class ElidedLabel;
class Ticker;

// The drawn surface of a dropdown field: leading icon, title, value or hint, hint child text and
// arrow in a bordered, rounded box.
class MDropdownFieldBody : public QWidget {
    Q_OBJECT
public:
    MDropdownFieldBody(const MDropdownFieldStyle& style, QWidget* parent = nullptr);
    ElidedLabel* contentLabel() const { return content_; }
    QWidget* arrow() const { return arrow_; }
    QWidget* leadingIcon() const { return leading_; }
    QMarginsF padding() const { return style_.hintPadding; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class MDropdownField;
    MDropdownFieldStyle style_;
    ElidedLabel* content_ = nullptr;
    QWidget* arrow_ = nullptr;
    QWidget* leading_ = nullptr;
};

// A select field: a tap opens its option menu in the window's overlay, under the field; choosing
// closes the menu and reports the value. One menu is open in the whole app at a time, and an open
// menu closes itself once its page is covered, a drawer opens or canOpenMenu says no.
class MDropdownField : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kRevealMs = 250;

    explicit MDropdownField(MDropdownFieldConfig config, QWidget* parent = nullptr);
    ~MDropdownField() override;

    // A new configuration: a new value wins; the same value keeps a value chosen in the menu.
    void setConfiguration(MDropdownFieldConfig config);

    // Opens the menu when it is closed, the field is enabled and there are options.
    void openMenu();
    // Removes an open menu at once and reports the close.
    void closeMenu();

    bool isMenuOpen() const { return open_; }
    bool isClosing() const { return closing_; }
    QString value() const { return value_; }
    const MDropdownFieldStyle& style() const { return style_; }
    MDropdownFieldBody* body() const { return body_; }
    // The overlay parts while open, none otherwise.
    MDropdown* menu() const { return menu_; }
    QWidget* menuEntry() const { return menuEntry_; }
    QWidget* bridge() const { return bridge_; }
    QWidget* fieldCopy() const { return copy_; }
    // The reveal's progress, 0..1 (eased).
    double revealValue() const;
    // The opacity the field surface is drawn at.
    double surfaceOpacity() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildBody();
    MDropdownFieldBody* buildBody(bool open, bool forCopy);
    const MDropdownOption* selectedOption() const;
    void toggleMenu();
    bool canOpenMenuNow() const;
    void closeMenuAnimated();
    void removeOverlay(bool notify, bool rebuild);
    void handleSelected(const QString& value);
    // What the open menu reports back to this field.
    MDropdownCallbacks menuCallbacks();
    void scheduleEligibilityCheck();
    void onTick();
    void place();

    MDropdownFieldConfig config_;
    MDropdownFieldStyle style_;
    QString value_;
    QWidget* surface_ = nullptr;
    MDropdownFieldBody* body_ = nullptr;

    QPointer<kit::OverlayLayer> layer_;
    bool open_ = false;
    bool closing_ = false;
    bool eligibilityCheckPending_ = false;
    QPointer<QWidget> menuEntry_;
    QPointer<MDropdown> menu_;
    QPointer<QWidget> bridge_;
    QPointer<QWidget> copy_;
    std::optional<double> fieldWidth_;
    std::optional<double> menuWidth_;
    Ticker* ticker_ = nullptr;
    kit::Timer* eligibility_ = nullptr;
    double from_ = 0;
    double to_ = 0;
    double linear_ = 0;
};

}  // namespace vexa
