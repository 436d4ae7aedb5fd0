#pragma once

#include <QAccessible>
#include <QString>

#include <functional>

class QWidget;

namespace kit {

// What assistive technology (screen readers, voice input) is told about a widget that paints its
// own text or takes its own taps: a role, a name read whenever it is asked for, and for a control
// the press action that a screen reader's "click" runs. Qt has no interface for such widgets; the
// face is served by an interface factory installed on first use.
struct AccessibleFace {
    QAccessible::Role role = QAccessible::StaticText;
    std::function<QString()> name;
    // None: the widget has no press action.
    std::function<void()> press;
};

// Gives `widget` its face for as long as it lives.
void setAccessibleFace(QWidget* widget, AccessibleFace face);
// Tells assistive technology that the name of `widget` may have changed.
void notifyAccessibleNameChanged(QWidget* widget);

}  // namespace kit
