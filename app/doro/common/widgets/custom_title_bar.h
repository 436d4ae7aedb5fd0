#pragma once

#include <QAbstractButton>
#include <QPoint>
#include <QWidget>

#include <memory>

namespace doro {

class CustomTitleController;

// A title-bar button: its glyph at rest, and the hover look (background, glyph colour, square
// corners) while the pointer is over it.
class TitleBarButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { minimize, close };
    TitleBarButton(Kind kind, QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    QColor glyphColor() const;
    QColor backgroundColor() const;  // transparent at rest
    QSize sizeHint() const override { return {46, 47}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind kind_;
    bool hovered_ = false;
};

// The frameless window's title bar, 48 pixels high: logo, word mark, minimise and close on a
// 47-pixel row over a 1-pixel rule. Dragging anywhere on it moves the window.
class CustomTitleBar : public QWidget {
    Q_OBJECT
public:
    // Bound to the registered CustomTitleController (a private one when none is registered).
    explicit CustomTitleBar(QWidget* parent = nullptr);
    ~CustomTitleBar() override;

    static constexpr int kHeight = 48;

    TitleBarButton* minimizeButton() const { return minimize_; }
    TitleBarButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CustomTitleController* controller_;
    std::unique_ptr<CustomTitleController> ownController_;
    TitleBarButton* minimize_;
    TitleBarButton* close_;
    QPoint pressPos_;
    bool pressed_ = false;
    bool dragStarted_ = false;
};

}  // namespace doro
