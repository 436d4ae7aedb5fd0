#pragma once

#include <QAccessible>
#include <QString>

#include <functional>
#include <utility>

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

// A face given to a widget, taken back when this goes. Kept as the widget's last member, it goes
// before the rest of the widget, so the face never reads a member that is already destroyed.
class AccessibleFaceHandle {
public:
    AccessibleFaceHandle() = default;
    explicit AccessibleFaceHandle(QWidget* widget) : widget_(widget) {}
    AccessibleFaceHandle(AccessibleFaceHandle&& other) noexcept : widget_(std::exchange(other.widget_, nullptr)) {}
    AccessibleFaceHandle& operator=(AccessibleFaceHandle&& other) noexcept;
    AccessibleFaceHandle(const AccessibleFaceHandle&) = delete;
    AccessibleFaceHandle& operator=(const AccessibleFaceHandle&) = delete;
    ~AccessibleFaceHandle();

private:
    QWidget* widget_ = nullptr;
};

// Gives `widget` its face until the handle goes.
[[nodiscard]] AccessibleFaceHandle setAccessibleFace(QWidget* widget, AccessibleFace face);
// Tells assistive technology that the name of `widget` may have changed.
void notifyAccessibleNameChanged(QWidget* widget);

}  // namespace kit
