#pragma once

#include <QAbstractButton>

#include <functional>

namespace vexa {

// A tappable control that keyboard users reach by Tab and assistive tools announce as a button:
// Space or Enter runs it like a click; a focus ring shows where the keyboard is. It draws nothing
// else: its children are its face.
class TapButton : public QAbstractButton {
public:
    explicit TapButton(std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vexa
