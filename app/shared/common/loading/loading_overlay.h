#pragma once

#include <QWidget>

#include <functional>

namespace kit {
class Timer;
}

namespace doro {

// The one global blocking overlay: a spinner card over a layer that swallows every click. A
// second show replaces the first (its onCancel is dropped); without any overlay layer nothing
// shows. The close icon (only with onCancel) runs onCancel and leaves the overlay up.
class LoadingOverlay {
public:
    LoadingOverlay() = delete;
    static void show(std::function<void()> onCancel = {});
    static void hide();
    static bool isShowing();
};

// The overlay's content: the nearly invisible barrier and the centred card.
class LoadingOverlayWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoadingOverlayWidget(std::function<void()> onCancel, QWidget* parent = nullptr);
    QWidget* card() const { return card_; }
    QWidget* closeIcon() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* card_ = nullptr;
    QWidget* close_ = nullptr;
};

// The inline spinner: the loading picture turning once a second on the clock in force, with an
// optional empty space below it.
class LoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoadingWidget(double size = 24, double bottomGap = 0, QWidget* parent = nullptr);
    double angle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // It turns only while shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double size_;
    kit::Timer* ticks_ = nullptr;
};

}  // namespace doro
